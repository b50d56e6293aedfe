/*
 * Shows in one or two labels which audio an export would carry, and starts the check that the
 * answer rests on. The constructor subscribes to the export controller, has Check start the
 * preflight and then refreshes. The result does not come back through Check: the controller
 * publishes it, and that change runs refresh again. Sections built by one maker share a Check, so
 * a rebuilt section with the same input goes on with the check already started.
 */
#include "UI/Panels/ExportAudioStatusView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <chrono>

#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/Export/UniversalExportAudioPolicy.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "UI/Panels/ExportAudioStatusPresentation.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

using PanelStyle::Font;
namespace Presentation = ExportAudioStatusPresentation;

// The distance from the Unix epoch to the reference date, in seconds: a Unix time of 978307260
// becomes 60.
constexpr double kUnixOfReferenceDate = 978307200.0;

// The wall time as the document's dates count it: seconds since 2001-01-01 UTC.
double referenceDateSeconds(const platform::Clock& clock) {
  const auto sinceUnix = clock.wallNow().time_since_epoch();
  return std::chrono::duration<double>(sinceUnix).count() - kUnixOfReferenceDate;
}

}  // namespace

ExportAudioStatusSection::Check::~Check() { cancel(); }

void ExportAudioStatusSection::Check::cancel() {
  // Dropping the token matters as much as cancelling it, since ensure returns early only while one
  // is held.
  if (token_) token_->cancel();
  token_.reset();
}

void ExportAudioStatusSection::Check::ensure(ExportController& exporter, const VideoProject& project,
                                              const MusicBedPreflight::Input& input) {
  // The token stays set after the check has ended, so an unchanged input does not start a second
  // check, however the first one came out.
  if (input_ == input && token_) return;
  cancel();
  input_ = input;
  platform::CancellationToken token;
  token_ = token;
  // Each run gets a flag of its own. The callback of a cancelled run still holds the old flag, so
  // its late answer cannot mark the new run as finished, and sharing keeps the flag alive if the
  // Check is gone by then.
  finished_ = std::make_shared<bool>(false);
  ++starts_;
  // The controller publishes what it prepared; the answer itself is not needed here.
  platform::detach(exporter.prepareMusicBedPreflight(project).withCancellation(token), platform::MainActor::shared(),
                   [finished = finished_](platform::Outcome<std::optional<MusicBedPreflight>>) { *finished = true; });
}

// The clock is held by reference, so one passed in must outlive the section. The maker captures
// the bare pointer, so there the clock must outlive every section it builds.
ExportAudioStatusSection::ExportAudioStatusSection(VideoProject project, platform::CMTime planDuration,
                                                   ExportController& exporter, std::shared_ptr<Check> check,
                                                   const platform::Clock* clock, QWidget* parent)
    : QWidget(parent),
      project_(std::move(project)),
      planDuration_(planDuration),
      export_(exporter),
      check_(check ? std::move(check) : std::make_shared<Check>()),
      clock_(clock ? *clock : platform::Clock::system()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  first_ = PanelStyle::plainLabel({}, this, Font::caption2, PanelStyle::white(0.7), false, true);
  caveat_ = PanelStyle::plainLabel({}, this, Font::caption2, PanelStyle::white(0.45), false, true);
  column->addWidget(first_);
  column->addWidget(caveat_);
  subscription_ = PanelStyle::refreshOnChange(*this, export_, [this] { refresh(); });
  // Started first, so that a check under way reads as one from the first showing.
  check_->ensure(export_, project_, statusKey(project_, planDuration_));
  refresh();
}

ExportAudioStatusSection::~ExportAudioStatusSection() = default;

MusicBedPreflight::Input ExportAudioStatusSection::statusKey(const VideoProject& project,
                                                             const platform::CMTime& planDuration) {
  return MusicBedPreflight::Input(project.music, planDuration);
}

// For callers without a plan length at hand: it is worked out from the project itself.
MusicBedPreflight::Input ExportAudioStatusSection::statusKey(const VideoProject& project) {
  return statusKey(project, CompositionPlan::composedDuration(CompositionPlan::DurationKey(project)));
}

bool ExportAudioStatusSection::trustedMusicIncluded(const std::optional<MusicBedPreflight>& preflight,
                                                    const MusicBedPreflight::Input& currentInput) {
  // A preflight made for another bed or plan length counts as none, even if it would insert its
  // music.
  return preflight && preflight->input == currentInput && preflight->willInsert;
}

ExportAudioStatusSection::Maker ExportAudioStatusSection::maker(const platform::Clock* clock) {
  // Made once, outside the returned function, so copies of the maker share it too. The check is
  // cancelled when the last maker and section holding it are gone.
  auto check = std::make_shared<Check>();
  return [check, clock](const VideoProject& project, const platform::CMTime& planDuration, ExportController& exporter,
                        QWidget* parent) -> QWidget* {
    return new ExportAudioStatusSection(project, planDuration, exporter, check, clock, parent);
  };
}

void ExportAudioStatusSection::refresh() {
  const auto input = statusKey(project_, planDuration_);
  const auto matching = export_.matchingMusicBedPreflight(project_.music, planDuration_);
  const auto preparation = Presentation::preparation(project_.music.has_value(), matching.has_value(),
                                                     export_.isPreparingMusicBedPreflight.value());
  if (preparation) {
    // Reset here because the return below skips the status: a warning from an earlier headline
    // must not outlast it.
    warns_ = false;
    first_->setText(QString::fromStdString(*preparation));
    PanelStyle::setForeground(*first_, PanelStyle::white(0.7));
    caveat_->hide();
    return;
  }
  // The present time goes in because a sound reference can expire, so the same project may get
  // another status at a later refresh.
  const auto status = UniversalExportAudioPolicy::status(trustedMusicIncluded(matching, input), project_.platformAudio,
                                                         referenceDateSeconds(clock_));
  warns_ = Presentation::warns(status);
  first_->setText(QString::fromStdString(Presentation::headline(status)));
  PanelStyle::setForeground(*first_, warns_ ? PanelStyle::orange(0.8) : PanelStyle::white(0.7));
  const auto caveat = Presentation::caveat(status);
  caveat_->setVisible(caveat.has_value());
  caveat_->setText(caveat ? QString::fromStdString(*caveat) : QString());
}

}  // namespace tamrin
