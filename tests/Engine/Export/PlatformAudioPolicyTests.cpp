// What the export tells the user about a platform sound it cannot carry.
#include <gtest/gtest.h>

#include "Engine/Export/PlatformAudioGuide.h"
#include "Engine/Export/PlatformPublishAudioPolicy.h"
#include "Engine/Export/UniversalExportAudioPolicy.h"

namespace tamrin {
namespace {

using Platform = TemplateAudioPlatform;
using Status = UniversalExportAudioStatus;
using Plan = Status::PlatformPlan;
using Disposition = Status::Disposition;
using Step = PlatformAudioGuide::Step;

// Serves both as a sound's expiry and as the current time. A sound is still usable at exactly this
// value and has expired at kExpiry + 1, so the boundary is inclusive.
constexpr double kExpiry = 800'000'000;

// Varies just the fields the two policies and the guide are tested on. The four optional fields in
// between stay empty, and the export policy is fixed at platformOnly.
PlatformAudioReference sound(Platform platform, std::optional<std::string> id, std::optional<double> expiresAt,
                             std::optional<double> offset) {
  return PlatformAudioReference(platform, std::move(id), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                expiresAt, TemplateAudioExportPolicy::platformOnly, offset);
}

// Checks that the plan and the disposition are decided separately. Project music changes the
// disposition to includesProjectMusic, yet the plan for the same TikTok sound stays
// pendingNativeAttach.
TEST(PlatformAudioPolicy, StatusPlanAndDisposition) {
  struct Row {
    const char* name;
    bool music;
    std::optional<PlatformAudioReference> reference;
    double at;
    std::optional<Plan> plan;
    Disposition disposition;
  };
  // The padded id must count as present, while the row holding just spaces and a newline must
  // count as absent. Blankness is therefore judged after trimming.
  const auto tiktok = sound(Platform::tiktok, "  7123  ", kExpiry, 1.5);
  const Row rows[] = {
      {"no reference", false, std::nullopt, 0, std::nullopt, {Disposition::Kind::noMusic, Platform::none}},
      {"platform none", false, sound(Platform::none, "7", std::nullopt, 2), 0, std::nullopt,
       {Disposition::Kind::noMusic, Platform::none}},
      {"usable at expiry", false, tiktok, kExpiry, Plan{Plan::Kind::pendingNativeAttach, Platform::tiktok},
       {Disposition::Kind::platformHint, Platform::tiktok}},
      {"a second later", false, tiktok, kExpiry + 1, Plan{Plan::Kind::nativeSelectionRequired, Platform::tiktok},
       {Disposition::Kind::omittedNativeSelection, Platform::tiktok}},
      {"spaces only", false, sound(Platform::instagram, "   \n", std::nullopt, std::nullopt), 0,
       Plan{Plan::Kind::nativeSelectionRequired, Platform::instagram},
       {Disposition::Kind::omittedNativeSelection, Platform::instagram}},
      {"project music wins", true, tiktok, 0, Plan{Plan::Kind::pendingNativeAttach, Platform::tiktok},
       {Disposition::Kind::includesProjectMusic, Platform::none}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto status = UniversalExportAudioPolicy::status(row.music, row.reference, row.at);
    EXPECT_EQ(status.platformPlan, row.plan);
    EXPECT_EQ(status.disposition(), row.disposition);
    // The offset follows the reference, not the plan. The expired TikTok sound still reports 1.5,
    // whereas the platform-none row reports nothing although its reference holds 2.
    const bool carriesOffset = row.reference && row.reference->platform != Platform::none;
    EXPECT_EQ(status.soundStartOffset, carriesOffset ? row.reference->soundStartOffset() : std::nullopt);
  }
}

// Step order matters here because whole vectors are compared: export the video, open the composer,
// pick the sound, then align its start if that applies.
TEST(PlatformAudioPolicy, GuideStepsAndAttachRequests) {
  const auto open = Step{Step::Kind::openComposer, Platform::tiktok, std::nullopt, 0};
  const auto exportVideo = Step{Step::Kind::exportVideo, Platform::none, std::nullopt, 0};
  // An empty id stands for a sound the guide cannot name, which is what an expired or blank
  // reference must produce.
  const auto pick = [](std::optional<std::string> id) { return Step{Step::Kind::pickSound, Platform::tiktok, id, 0}; };
  const auto align = Step{Step::Kind::alignSoundStart, Platform::none, std::nullopt, 1.5};

  EXPECT_EQ(PlatformAudioGuide::steps(sound(Platform::tiktok, "7123", std::nullopt, 1.5), 0),
            (std::vector<Step>{exportVideo, open, pick("7123"), align}));
  // A start offset of zero or less needs no alignment, so the fourth step must be missing rather
  // than present with a zero or negative value.
  for (const double offset : {0.0, -1.0}) {
    EXPECT_EQ(PlatformAudioGuide::steps(sound(Platform::tiktok, "7123", std::nullopt, offset), 0),
              (std::vector<Step>{exportVideo, open, pick("7123")}));
  }
  // Expiry removes more than the id: the offset of 2 would otherwise add an alignment step, but it
  // has no meaning for a sound the user has yet to choose.
  EXPECT_EQ(PlatformAudioGuide::steps(sound(Platform::tiktok, "7123", kExpiry, 2), kExpiry + 1),
            (std::vector<Step>{exportVideo, open, pick(std::nullopt)}));
  EXPECT_EQ(PlatformAudioGuide::steps(sound(Platform::tiktok, "  ", std::nullopt, 2), 0),
            (std::vector<Step>{exportVideo, open, pick(std::nullopt)}));
  EXPECT_TRUE(PlatformAudioGuide::steps(std::nullopt, 0).empty());

  using PlatformPublishAudioPolicy::attachRequest;
  // The request carries the trimmed id, and the time equal to the expiry is still accepted.
  EXPECT_EQ(attachRequest(sound(Platform::tiktok, " 7123 ", kExpiry, 1.5), Platform::tiktok, kExpiry),
            (PlatformAudioAttachRequest{Platform::tiktok, "7123", 1.5}));
  EXPECT_FALSE(attachRequest(sound(Platform::tiktok, "7123", kExpiry, 1.5), Platform::tiktok, kExpiry + 1));
  EXPECT_FALSE(attachRequest(sound(Platform::tiktok, "   ", std::nullopt, 1.5), Platform::tiktok, 0));
  // A usable sound is refused when it belongs to a platform other than the one being published to.
  EXPECT_FALSE(attachRequest(sound(Platform::instagram, "7123", std::nullopt, 1.5), Platform::tiktok, 0));
  // Matching platforms are not enough: none equals none here, yet no request may result.
  EXPECT_FALSE(attachRequest(sound(Platform::none, "7123", std::nullopt, 1.5), Platform::none, 0));
}

}  // namespace
}  // namespace tamrin
