#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Editor/ExportController.h"
#include "Engine/Music/MusicBedPreflight.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Observation/Subscription.h"

class QLabel;

namespace tamrin {

// The export popover's one or two lines on what audio the export would carry: the music bed only
// on the evidence of a preflight made for this very bed and plan length, else the message that the
// check is under way or not ready; a platform sound is never in the file and the lines say what to
// do with it. The section starts the music-bed check itself, keyed by its input. GUI thread only.
class ExportAudioStatusSection : public QWidget {
  Q_OBJECT

 public:
  // The running music-bed check for one input. The popover keeps one across its rebuilds of the
  // section, so an unchanged input keeps its check; a new input cancels the old check, and the
  // check is cancelled when its last holder goes.
  class Check {
   public:
    Check() = default;
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    ~Check();
    // Starts the check for `input` unless it is the one already running or done.
    void ensure(ExportController& exporter, const VideoProject& project, const MusicBedPreflight::Input& input);
    const std::optional<MusicBedPreflight::Input>& input() const { return input_; }
    int startCount() const { return starts_; }
    bool isRunning() const { return token_.has_value() && !*finished_; }

   private:
    void cancel();
    std::optional<MusicBedPreflight::Input> input_;
    std::optional<platform::CancellationToken> token_;
    std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);
    int starts_ = 0;
  };

  // `check` defaults to one of the section's own; `clock` (the wall time a sound reference expires
  // by) to the system's.
  ExportAudioStatusSection(VideoProject project, platform::CMTime planDuration, ExportController& exporter,
                           std::shared_ptr<Check> check = nullptr, const platform::Clock* clock = nullptr,
                           QWidget* parent = nullptr);
  ~ExportAudioStatusSection() override;

  // The identity of the music-bed question: the bed's source and starts, and the plan length.
  static MusicBedPreflight::Input statusKey(const VideoProject& project, const platform::CMTime& planDuration);
  static MusicBedPreflight::Input statusKey(const VideoProject& project);
  // Only a preflight made for exactly this input that inserts the bed counts.
  static bool trustedMusicIncluded(const std::optional<MusicBedPreflight>& preflight,
                                   const MusicBedPreflight::Input& currentInput);

  // The popover's maker for the section: one check for the popover's life.
  using Maker = std::function<QWidget*(const VideoProject&, const platform::CMTime&, ExportController&, QWidget*)>;
  static Maker maker(const platform::Clock* clock = nullptr);

  // The lines now shown: the preparation message or the headline, then the caveat (hidden when
  // none).
  QLabel& firstLine() const { return *first_; }
  QLabel& caveatLine() const { return *caveat_; }
  bool warns() const { return warns_; }
  const Check& check() const { return *check_; }

  // Re-reads the controller's published state.
  void refresh();

 private:
  VideoProject project_;
  platform::CMTime planDuration_;
  ExportController& export_;
  std::shared_ptr<Check> check_;
  const platform::Clock& clock_;
  QLabel* first_ = nullptr;
  QLabel* caveat_ = nullptr;
  bool warns_ = false;
  platform::Subscription subscription_;
};

}  // namespace tamrin
