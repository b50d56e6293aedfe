// Any bytes as a trend-cut file: the reader either gives a trend cut or its own error; the value
// it gives keeps its invariants (no music in the recipe, sorted cues inside the recipe) and can be
// written, read back and applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Vizi/TemplateImport.h"
#include "Engine/Vizi/TrendCutTemplate.h"
#include "Platform/Json/JSONError.h"

namespace {

using namespace tamrin;

void check(bool condition) {
  if (!condition) std::abort();
}

void checkInvariants(const TrendCutTemplate& trendCut) {
  check(!trendCut.recipe().music);
  const double horizon = TrendCutTemplate::cueHorizon(trendCut.recipe());
  const auto& cues = trendCut.cues();
  for (std::size_t i = 0; i < cues.size(); ++i) {
    check(cues[i].offset() >= 0 && cues[i].offset() <= horizon);
    if (i > 0) check(cues[i].offset() - cues[i - 1].offset() > 1e-9);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TrendCutTemplate loaded;
  try {
    loaded = TrendCutTemplate::load(bytes);
  } catch (const platform::JSONError&) {
    return 0;
  } catch (const DocumentCodingError&) {
    return 0;
  }
  checkInvariants(loaded);
  const TrendCutTemplate imported = TemplateImport::sanitized(loaded, {});
  checkInvariants(imported);
  check(loaded.sanitized() == loaded);
  (void)loaded.isValid(0);
  try {
    checkInvariants(TrendCutTemplate::load(std::string_view(imported.jsonData())));
  } catch (const platform::JSONError&) {
  }
  VideoProject project;
  project.tracks.push_back(VideoTrack());
  const std::vector<VideoClip> clips = {VideoClip(platform::UUID::random(), MediaReference(std::nullopt, "/m/a.mov"),
                                                  platform::kCMTimeZero, platform::CMTimeMake(3, 1),
                                                  platform::kCMTimeZero)};
  (void)TrendCutApply::apply(imported, project, clips, 0);
  return 0;
}
