/*
 * Offers a start-up probe that runs a real text lookup and reads the property list, reports both
 * on one line and exits, or does nothing when its variable is not armed.
 */
#include "Localization/L10nSmoke.h"

#include "Localization/L10n.h"
#include "Platform/System/InfoPlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tamrin {

void L10nSmoke::runIfArmedThenExit() {
  const char* armed = std::getenv("TAMRIN_L10N_SMOKE");
  if (!armed || std::strcmp(armed, "1") != 0) return;

  const std::string sample = L10n::tr("Import Clips…", {}, "l10n smoke sample");
  const std::string speech =
      platform::InfoPlist::main().stringForKey("NSSpeechRecognitionUsageDescription").value_or("<missing>");
  const std::string line = "L10N_SMOKE bundle=" + L10n::resourceBundle().bundlePath().string() + " sample=" + sample +
                           " speech=" + speech + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  // exit does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(0);
}

}  // namespace tamrin
