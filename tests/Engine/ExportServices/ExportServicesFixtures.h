#pragma once

// Small media made with ffmpeg once per process, projects over them built by the real builder,
// and the looks at a destination folder that every export test makes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

// A lavfi source as an H.264 + AAC clip (or video only) in the process's media folder.
inline std::filesystem::path madeClip(const std::string& name, const std::string& video, double seconds,
                                      bool withAudio = true) {
  static TempDir folder("tamrin-export-media");
  const auto path = folder / name;
  if (!std::filesystem::exists(path)) {
    std::ostringstream command;
    command << "ffmpeg -v error -y -f lavfi -i \"" << video << "\" ";
    if (withAudio) command << "-f lavfi -i \"sine=frequency=440:sample_rate=48000\" -c:a aac ";
    command << "-t " << seconds << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5 \"" << path.string() << "\"";
    runCommand(command.str());
  }
  return path;
}

// 160×120, 10 fps, 1 s, with a 440 Hz tone.
inline const std::filesystem::path& shortClip() {
  static const auto path = madeClip("short.mp4", "testsrc2=size=160x120:rate=10", 1);
  return path;
}

inline std::filesystem::path toneFile(const std::string& name, double seconds) {
  static TempDir folder("tamrin-export-audio");
  const auto path = folder / name;
  runCommand("ffmpeg -v error -y -f lavfi -i \"sine=frequency=330:sample_rate=48000\" -t " + std::to_string(seconds) +
             " -c:a aac \"" + path.string() + "\"");
  return path;
}

inline VideoClip clipOf(const std::filesystem::path& file, platform::CMTime at, platform::CMTime duration) {
  return VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, duration, at);
}

// One clip of `file` for `seconds` at the given render size.
inline VideoProject projectOf(const std::filesystem::path& file, platform::CMTime duration, int width = 160,
                              int height = 120) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {clipOf(file, platform::kCMTimeZero, duration)})}, 10);
  project.setRenderWidth(width);
  project.setRenderHeight(height);
  return project;
}

// The frame of `built` drawn through `video` (its own, or one fitted within a preview's view) at
// `time`, as BGRA.
inline std::shared_ptr<platform::PixelBuffer> composedFrame(const BuiltComposition& built,
                                                            std::shared_ptr<const platform::VideoComposition> video,
                                                            platform::CMTime time, platform::CMTime frame,
                                                            bool scalesSources = true) {
  using namespace platform;
  auto reader = AssetReader::make(std::shared_ptr<const MutableComposition>(built.composition()));
  reader->setTimeRange(CMTimeRangeMake(time, frame));
  auto output = AssetReaderVideoCompositionOutput::make(built.composition()->tracks(kCMMediaType_Video),
                                                        {kCVPixelFormatType_32BGRA, {}, {}, {}});
  output->videoComposition = std::move(video);
  output->scalesSourcesToDrawnSize = scalesSources;
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  auto sample = output->copyNextSampleBuffer();
  return sample ? sample->imageBuffer() : nullptr;
}

// The compositor's frame at `time` as BGRA, as the preview would draw it.
inline std::shared_ptr<platform::PixelBuffer> composedFrame(const VideoProject& project, platform::CMTime time) {
  const auto built = syncWait(CompositionBuilder::build(project));
  return composedFrame(built, built.videoComposition(), time, project.frameDuration());
}

inline std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Names in `folder` that begin with the export's staging prefix.
inline std::vector<std::string> stagingFolders(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".tamrin-export-")) found.push_back(name);
  }
  return found;
}

inline ino_t inodeOf(const std::filesystem::path& file) {
  struct stat status {};
  return ::lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

}  // namespace tamrin::test
