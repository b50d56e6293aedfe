// The detail page's audio section: the platform sound's binding, policy, metadata and the steps
// to attach it natively, then the guide track.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Editor/TrendCutGalleryController.h"
#include "Engine/Export/PlatformAudioGuide.h"
#include "Localization/L10n.h"
#include "UI/Galleries/TrendCutDetailLayout.h"
#include "UI/Galleries/TrendCutDetailView.h"
#include "UI/Galleries/TrendCutPills.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PlatformAudioGuidePresentation.h"

namespace tamrin {

using namespace TrendCutDetailLayout;
using PanelStyle::Font;
using PanelStyle::white;

// Builds the section in two independent parts: the platform sound, which depends on the badge, and
// the guide track rows, which depend only on guideAudio. A template without a platform sound can
// therefore still show guide track rows.
QWidget* TrendCutDetailView::audioSection() {
  auto* box = named(new QWidget, "audioSection");
  auto* column = stack(box, 4);
  column->addWidget(heading(box, "AUDIO", "Inspector section heading"));
  // Missing audio and audio for which audioBadge gives nothing both end in the "add your own
  // music" text below.
  const auto badge =
      template_.audio ? TrendCutGalleryController::audioBadge(template_.audio, now_) : std::nullopt;
  if (badge) {
    // A badge can only exist when template_.audio is set, so the reference is read here without
    // another check.
    const PlatformAudioReference& audio = *template_.audio;
    auto* badgeRow = named(new QWidget(box), "badgeRow");
    auto* row = new QHBoxLayout(badgeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new AudioBadgePill(*badge, badgeRow));
    // Shown even once the reference has expired: it is what the user looks for in the app.
    if (const auto id = TrendCutGalleryController::soundID(audio)) {
      auto* sound = PanelStyle::plainLabel(qs(L10n::trf("Sound ID %@", std::nullopt, {*id}, "Trend cut audio reference")),
                                           badgeRow, Font::caption, white(0.6));
      // The font is made from the label itself, so the label has to exist first.
      sound->setFont(PanelStyle::font(Font::caption, *sound, false, true));
      row->addWidget(sound);
    }
    row->addStretch(1);
    column->addWidget(badgeRow);
    column->addWidget(line(box, TrendCutTexts::policyExplanation(*badge, audio.platform), false));
    for (const auto& metadata : TrendCutTexts::referenceMetadata(audio, now_)) column->addWidget(line(box, metadata, true));
    // A null result means there are no steps, and then nothing is added, not even a heading.
    if (QWidget* guide = nativeAudioGuide(audio)) column->addWidget(guide);
  } else {
    column->addWidget(line(
        box, {L10n::tr("No platform audio — add your own music.", {}, "Trend cut audio explanation")}, false));
  }
  if (template_.guideAudio) column->addWidget(guideAudioRows(*template_.guideAudio));
  return box;
}

// Turns the steps for this sound at now_ into numbered rows. Returns null for an empty list, which
// audioSection relies on to leave the block out.
QWidget* TrendCutDetailView::nativeAudioGuide(const PlatformAudioReference& audio) {
  const auto steps = PlatformAudioGuide::steps(audio, now_);
  if (steps.empty()) return nullptr;
  auto* box = named(new QWidget, "nativeAudioGuide");
  auto* column = stack(box, 3);
  column->addSpacing(6);
  column->addWidget(heading(box, "ADD THE SOUND IN THE APP", "Trend cut audio guide heading"));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto* row = new QWidget(box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Numbers count from one: index 0 reads "1." and index 2 reads "3.". The cast gives the 64-bit
    // integer that %lld stands for.
    auto* number = PanelStyle::plainLabel(qs(L10n::trf("%lld.", std::nullopt, {static_cast<std::int64_t>(i + 1)})), row,
                                          Font::caption2, white(0.5));
    number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(number, 0, Qt::AlignTop);
    // Stretch 1 gives the text all the width the number leaves, and the top alignment of both
    // keeps the number level with the first line of a longer step.
    layout->addWidget(PanelStyle::plainLabel(qs(PlatformAudioGuidePresentation::text(steps[i])), row, Font::caption2,
                                             white(0.7), false, true),
                      1, Qt::AlignTop);
    column->addWidget(row);
  }
  return box;
}

// The box is made without a parent; audioSection takes it over when it adds it to its column. The
// extra space sets the rows apart from whatever part of the section came before.
QWidget* TrendCutDetailView::guideAudioRows(const GuideAudioReference& guide) {
  auto* box = named(new QWidget, "guideAudioRows");
  auto* column = stack(box, 3);
  column->addSpacing(6);
  for (const auto& guideLine : TrendCutTexts::guideLines(guide)) column->addWidget(line(box, guideLine, true));
  return box;
}

}  // namespace tamrin
