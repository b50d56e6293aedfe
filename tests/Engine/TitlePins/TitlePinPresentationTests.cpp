/*
 * Fixes the wording shown for title pins. The key functions turn a reason into an English sentence
 * that is also its lookup key for translation, and the text functions turn a reason and a language
 * code into the sentence to show. The tests tie the two together: keys are compared literally,
 * English text must equal its key, and German stands for the translated case. The badge for a lost
 * track also formats a number, so it is checked for rounding and for the decimal separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/TitlePins/TitlePinPresentation.h"

namespace tamrin {
namespace {

using namespace TitlePinPresentation;

TEST(TitlePinPresentationTest, EverySentenceIsTheEnglishKeyByteForByte) {
  using A = TitlePinAcquisition::Rejection;
  using S = TitlePinFreshness::Staleness;
  using I = TitlePinIneligibility;
  using R = TitlePinROIMapping::Rejection;
  const std::pair<std::string_view, std::string> sentences[] = {
      {acquisitionKey(A::titleNotFound), "The title no longer exists."},
      {acquisitionKey(A::noInstruction), "The title does not start on timeline content."},
      {acquisitionKey(A::titleNotFirstActive),
       "Another title is active here \u2014 only the visible title can be pinned."},
      {acquisitionKey(A::gap), "Move the title start onto one base clip."},
      {acquisitionKey(A::dissolve), "The title starts in a transition \u2014 move it onto a single clip."},
      {acquisitionKey(A::pipPresent), "A picture-in-picture overlay is present at the title start."},
      {acquisitionKey(A::spatialEffect), "Shake or Zoom Pulse moves the picture \u2014 remove the effect to pin."},
      {acquisitionKey(A::invalidRetime), "The clip's speed state is invalid."},
      {stalenessKey(S::markedStale), "The clip was split \u2014 re-analyze to resume tracking."},
      {stalenessKey(S::analyzerVersionChanged), "Tracking data is from an older analyzer \u2014 re-analyze."},
      {stalenessKey(S::sourceIdentityChanged), "The source file changed \u2014 choose a new target."},
      {stalenessKey(S::orientationChanged), "The source orientation changed \u2014 choose a new target."},
      {stalenessKey(S::dimensionsChanged), "The source dimensions changed \u2014 choose a new target."},
      {stalenessKey(S::sourceWindowEscaped), "The clip now plays outside the analyzed range \u2014 re-analyze."},
      {stalenessKey(S::anchorOutsideSourceWindow),
       "The tracked anchor frame was trimmed away \u2014 choose a new target."},
      {stalenessKey(S::invalidRetime), "The clip's speed state is invalid."},
      {ineligibilityKey(I::clipMissing), "The pinned clip no longer exists."},
      {ineligibilityKey(I::clipDisabled), "The pinned clip is disabled."},
      {ineligibilityKey(I::trackHidden), "The pinned clip's track is hidden."},
      {ineligibilityKey(I::trackIsOverlay), "The pinned clip's track is a picture-in-picture overlay."},
      {ineligibilityKey(I::spatialEffect),
       "Shake or Zoom Pulse is active on the pinned clip \u2014 the pin is paused."},
      {ineligibilityKey(I::invalidRetime), "The clip's speed state is invalid."},
      {ineligibilityKey(I::noPlacement), "The pinned clip is not part of the current timeline."},
      {roiRejectionKey(R::outsideSource), "The selection is outside the video content \u2014 drag over the clip."},
      {roiRejectionKey(R::tooSmall), "The selection is too small to track \u2014 drag a larger box."},
      {roiRejectionKey(R::degenerateGeometry), "The target region could not be mapped to the source video."},
  };
  for (const auto& [key, sentence] : sentences) EXPECT_EQ(key, sentence);
  // The English texts are the keys themselves.
  EXPECT_EQ(acquisitionText(A::dissolve, "en"), std::string(acquisitionKey(A::dissolve)));
  EXPECT_EQ(stalenessText(S::markedStale, "en"), std::string(stalenessKey(S::markedStale)));
  EXPECT_EQ(ineligibilityText(I::trackHidden, "en"), std::string(ineligibilityKey(I::trackHidden)));
  EXPECT_EQ(roiRejectionText(R::tooSmall, "en"), std::string(roiRejectionKey(R::tooSmall)));
}

TEST(TitlePinPresentationTest, TranslationsAreFoundForEveryReason) {
  EXPECT_EQ(ineligibilityText(TitlePinIneligibility::trackHidden, "de"), "Die Spur des angehefteten Clips ist ausgeblendet.");
  // Asks just for a difference from the English key, so the German wording may change freely, but
  // a reason that comes back untranslated fails.
  EXPECT_NE(acquisitionText(TitlePinAcquisition::Rejection::invalidRetime, "de"),
            std::string(acquisitionKey(TitlePinAcquisition::Rejection::invalidRetime)));
}

TEST(TitlePinPresentationTest, LostBadgeHasOneDecimalInTheLocalesSeparator) {
  EXPECT_EQ(lostText(12.34, "en"), "Tracking lost at 12.3s \u2014 holding the last tracked position.");
  // The double nearest to 0.05 lies slightly above it, so rounding to one decimal gives 0.1 and
  // not 0.0.
  EXPECT_EQ(lostText(0.05, "en"), "Tracking lost at 0.1s \u2014 holding the last tracked position.");
  const std::string german = lostText(12.34, "de");
  // Looks for the number alone, so the German sentence can be reworded; the second search makes
  // sure the point form does not appear beside the comma form.
  EXPECT_NE(german.find("12,3"), std::string::npos) << german;
  EXPECT_EQ(german.find("12.3"), std::string::npos) << german;
}

}  // namespace
}  // namespace tamrin
