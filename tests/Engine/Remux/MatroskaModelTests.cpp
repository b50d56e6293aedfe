/*
 * Checks the value types behind the stream copy with structs filled in by hand, so no media file
 * or tool is needed. The first two tests ask Matroska track data for derived answers: pixel shape,
 * cropped size, colour class, track kind and audio rate. The last one checks that remux errors
 * compare by their contents and know whether transcoding is the way out. Several checks reuse one
 * struct and change a field in between, so their order matters.
 */
#include <gtest/gtest.h>

#include "Engine/Remux/MatroskaFile.h"
#include "Engine/Remux/RemuxError.h"

namespace tamrin {
namespace {

MatroskaVideoMeta picture(std::int64_t w, std::int64_t h) {
  MatroskaVideoMeta v;
  v.pixelWidth = w;
  v.pixelHeight = h;
  return v;
}

TEST(MatroskaModel, PixelAspectRatioAndCropping) {
  struct Case {
    const char* name;
    MatroskaVideoMeta video;
    double expected;
  };
  // 1440x1080 shown at 1920x1080 gives (1920/1080) / (1440/1080) = 4/3. The 16:9 ratio in the next
  // case reaches the same 4/3, since only the proportion counts.
  auto anamorphic = picture(1440, 1080);
  anamorphic.displayWidth = 1920;
  anamorphic.displayHeight = 1080;
  auto ratio = picture(1440, 1080);
  ratio.displayUnit = 3;
  ratio.displayWidth = 16;
  ratio.displayHeight = 9;
  // The same numbers under a unit the model does not know must be ignored, which gives square
  // pixels.
  auto unit4 = ratio;
  unit4.displayUnit = 4;
  auto cm = picture(1440, 1080);
  cm.displayUnit = 1;
  cm.displayWidth = 10;
  // Cropping 2000 of 1440 columns leaves no picture to compare with the display size, so the ratio
  // falls back to 1.0.
  auto overCropped = anamorphic;
  overCropped.pixelCropLeft = 2000;
  const Case cases[] = {
      {"no display size", picture(1440, 1080), 1.0},
      {"display 1920 x 1080", anamorphic, (1920.0 / 1080) / (1440.0 / 1080)},
      {"aspect ratio unit", ratio, (16.0 / 9) / (1440.0 / 1080)},
      {"unknown unit", unit4, 1.0},
      {"centimetres without height", cm, 1.0},
      {"crop larger than the picture", overCropped, 1.0},
      {"no picture", picture(0, 0), 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.video.pixelAspectRatio(), c.expected) << c.name;

  // 1088 - 8 = 1080: coded heights are often padded to a multiple of 16 and the padding cropped
  // away again.
  auto padded = picture(1920, 1088);
  padded.pixelCropBottom = 8;
  EXPECT_EQ(padded.croppedPixelDimensions(), (MatroskaVideoMeta::Dimensions{1920, 1080}));
  padded.pixelCropLeft = 2000;
  EXPECT_EQ(padded.croppedPixelDimensions().width, 0);
  // The sum of these two crops does not fit in 64 bits. It has to be caught, because a wrapped sum
  // could pass for a small or negative crop.
  padded.pixelCropLeft = std::numeric_limits<std::int64_t>::max();
  padded.pixelCropRight = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(padded.croppedPixelDimensions().width, 0) << "an overflowing crop";
  padded.pixelCropLeft = -1;
  EXPECT_EQ(padded.croppedPixelDimensions().width, 0);
}

TEST(MatroskaModel, ColourTrackTypesAndTracks) {
  // Transfer 16 is PQ and 18 is HLG, the two HDR curves; 14 belongs to BT.2020 video of standard
  // range and must not count.
  EXPECT_TRUE((MatroskaColour{std::nullopt, 16, std::nullopt, std::nullopt}).isHDRTransfer());
  EXPECT_TRUE((MatroskaColour{std::nullopt, 18, std::nullopt, std::nullopt}).isHDRTransfer());
  EXPECT_FALSE((MatroskaColour{std::nullopt, 14, std::nullopt, std::nullopt}).isHDRTransfer());
  EXPECT_FALSE(MatroskaColour{}.isHDRTransfer());
  // A 9 in either the primaries or the matrix is enough for wide gamut, whatever the other field
  // says; a matrix of 10 alone is not.
  EXPECT_TRUE((MatroskaColour{9, std::nullopt, 1, std::nullopt}).isWideGamut());
  EXPECT_TRUE((MatroskaColour{1, std::nullopt, 9, std::nullopt}).isWideGamut());
  EXPECT_FALSE((MatroskaColour{std::nullopt, std::nullopt, 10, std::nullopt}).isWideGamut());

  const std::pair<std::uint64_t, MatroskaTrackType> types[] = {{1, MatroskaTrackType::video}, {2, MatroskaTrackType::audio},
                                                               {3, MatroskaTrackType::other}, {17, MatroskaTrackType::other},
                                                               {0, MatroskaTrackType::other}};
  for (const auto& [raw, type] : types) EXPECT_EQ(matroskaTrackType(raw), type) << raw;
  // This takes the enum's own raw values, where 0 is `other` and 3 is nothing. matroskaTrackType
  // above takes the numbers of the file format and turns unknown ones into `other`.
  EXPECT_EQ(matroskaTrackTypeFromRawValue(1), MatroskaTrackType::video);
  EXPECT_EQ(matroskaTrackTypeFromRawValue(0), MatroskaTrackType::other);
  EXPECT_FALSE(matroskaTrackTypeFromRawValue(3));

  MatroskaAudioMeta audio{24000, 2, std::nullopt, 48000};
  EXPECT_EQ(audio.effectiveSamplingFrequency(), 48000);
  // With no output rate the coded rate counts, 24000 instead of 48000.
  audio.outputSamplingFrequency.reset();
  EXPECT_EQ(audio.effectiveSamplingFrequency(), 24000);

  MatroskaFile file;
  // The audio track comes first, so firstVideoTrack must search by type; of the two video tracks
  // it has to pick number 2.
  file.tracks = {MatroskaTrack{.number = 1, .type = MatroskaTrackType::audio}, MatroskaTrack{.number = 2, .type = MatroskaTrackType::video},
                 MatroskaTrack{.number = 3, .type = MatroskaTrackType::video}};
  EXPECT_EQ(file.firstVideoTrack()->number, 2u);
  EXPECT_EQ(file.firstAudioTrack()->number, 1u);
  file.tracks = {MatroskaTrack{.number = 4}};
  EXPECT_FALSE(file.firstVideoTrack());
  EXPECT_FALSE(file.firstAudioTrack());
}

TEST(RemuxError, CasesCompareByValueAndTellTheirRoute) {
  EXPECT_NE(RemuxError::finishFailed("status 3: nil"), RemuxError::finishFailed("status 4: nil"));
  EXPECT_EQ(RemuxError::finishFailed("a"), RemuxError::finishFailed("a"));
  const auto clock = RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::distinctOutputClock(24000, 48000));
  EXPECT_NE(clock, RemuxError::aacRequiresDecodeReencode(AACTranscodeReason::distinctOutputClock(48000, 24000)));
  EXPECT_STREQ(clock.what(), "aacRequiresDecodeReencode(distinctOutputClock(core: 24000, output: 48000))");
  EXPECT_NE((RemuxResult{10, true, 1.0, false, 0}), (RemuxResult{10, true, 1.0, false, 1}));
  const RemuxError::Case routed[] = {RemuxError::Case::unsupportedVideoCodec, RemuxError::Case::unsupportedAudioCodec,
                                     RemuxError::Case::aacRequiresDecodeReencode, RemuxError::Case::variableFrameRate,
                                     RemuxError::Case::hdrNotSupported, RemuxError::Case::displayGeometryRequiresTranscode,
                                     RemuxError::Case::rangeRequiresTranscode};
  int count = 0;
  // Walks the enum by number, which relies on its values having no gaps and on invalidNALFraming
  // being the last. A case added after it would go unchecked until this bound is moved.
  for (int c = 0; c <= static_cast<int>(RemuxError::Case::invalidNALFraming); ++c) {
    const RemuxError error(static_cast<RemuxError::Case>(c));
    const bool expected = std::find(std::begin(routed), std::end(routed), error.kind()) != std::end(routed);
    EXPECT_EQ(error.isTranscodeRoute(), expected) << error.what();
    count += expected;
  }
  // Matches the seven entries of `routed`, which proves that the loop reached each of them.
  EXPECT_EQ(count, 7);
  EXPECT_EQ(TranscodeToCFRRemux::keyTag(TranscodeToCFRRemux::Quality::balanced), "bal");
  EXPECT_FLOAT_EQ(TranscodeToCFRRemux::value(TranscodeToCFRRemux::Quality::visuallyLossless), 0.85f);
  EXPECT_EQ(TranscodeToCFRRemux::keyTag(TranscodeToCFRRemux::Quality::compact), "cmp");
}

}  // namespace
}  // namespace tamrin
