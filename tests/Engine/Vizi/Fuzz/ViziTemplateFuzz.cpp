// Any bytes as a template file: the reader either gives a template or its own error, and what it
// gives must survive the import rules, writing and being applied to a project without overflow
// or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Vizi/TemplateApply.h"
#include "Engine/Vizi/TemplateImport.h"
#include "Engine/Vizi/ViziTemplate.h"
#include "Platform/Json/JSONError.h"

namespace {

using namespace tamrin;

VideoProject projectWithClips() {
  VideoProject project;
  project.tracks.push_back(VideoTrack());
  return project;
}

std::vector<VideoClip> sources() {
  std::vector<VideoClip> clips;
  for (int i = 0; i < 3; ++i) {
    clips.emplace_back(platform::UUID::random(), MediaReference(std::nullopt, "/media/clip.mov"),
                       platform::CMTimeMake(i, 1), platform::CMTimeMake(5 - i, 2), platform::kCMTimeZero);
  }
  return clips;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ViziTemplate decoded;
  try {
    decoded = ViziTemplate::decode(bytes);
  } catch (const platform::JSONError&) {
    return 0;
  } catch (const DocumentCodingError&) {
    return 0;
  }
  const ViziTemplate imported = TemplateImport::sanitized(decoded, {});
  try {
    (void)ViziTemplate::decode(imported.jsonData());
    (void)TemplateImport::sharedForm(imported).jsonData();
  } catch (const platform::JSONError&) {
  }
  (void)TemplateApply::apply(imported, projectWithClips(), sources(), 0);
  (void)TemplateImport::proposedFileName(decoded.name);
  return 0;
}
