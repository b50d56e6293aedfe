#pragma once

namespace tamrin {

// The localisation self-check run at start-up. Armed only by TAMRIN_L10N_SMOKE being exactly
// "1": it then prints one line on standard output —
//   L10N_SMOKE bundle=<resource bundle path> sample=<"Import Clips…" localised> speech=<text>
// where speech is the property list's NSSpeechRecognitionUsageDescription or "<missing>" — and
// ends the process with status 0 before anything else is created. Otherwise it returns at once.
class L10nSmoke {
 public:
  static void runIfArmedThenExit();

  L10nSmoke() = delete;
};

}  // namespace tamrin
