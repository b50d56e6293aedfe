/*
 * Supplies the proxy tests with clips and projects built in memory, files of chosen content and
 * age, an in-flight build entry and small movies. File dates are set and read without following
 * links, so a link's own date can be told apart from its target's.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

// Seconds become CMTime at a timescale of 600, so 1 second is 600 units and steps finer than 1/600
// second are lost.
inline VideoClip clipOf(const std::filesystem::path& source, double sourceStart = 0, double duration = 1,
                        double timelineStart = 0, InputColorSpace space = InputColorSpace::rec709()) {
  VideoClip clip(platform::UUID::random(), MediaReference(std::nullopt, source.string()),
                 platform::CMTimeMakeWithSeconds(sourceStart, 600), platform::CMTimeMakeWithSeconds(duration, 600),
                 platform::CMTimeMakeWithSeconds(timelineStart, 600));
  clip.color().inputSpace = std::move(space);
  return clip;
}

// Puts all the clips on a single track of the given kind.
inline VideoProject projectOf(std::vector<VideoClip> clips, DeliveryTarget target = DeliveryTarget::sdrRec709,
                              VideoTrack::Kind kind = VideoTrack::Kind::video) {
  VideoProject project;
  VideoTrack track;
  track.kind = kind;
  track.clips = SharedValueList<VideoClip>(std::move(clips));
  project.tracks.push_back(std::move(track));
  project.deliveryTarget = target;
  return project;
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before a caller asks for its size or date. Earlier content is replaced.
  std::ofstream(file, std::ios::binary) << bytes;
}

// Sets a file's modification date `age` before `now`, on the name itself.
inline void setAge(const std::filesystem::path& file, std::chrono::system_clock::time_point now,
                   std::chrono::system_clock::duration age) {
  // The date is split into whole seconds and the nanoseconds left over: 1500000000 becomes 1 and
  // 500000000.
  const auto when = std::chrono::duration_cast<std::chrono::nanoseconds>((now - age).time_since_epoch()).count();
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(when / 1000000000), static_cast<long>(when % 1000000000)}};
  ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline std::chrono::system_clock::time_point modificationTime(const std::filesystem::path& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  // The cast is needed where the system clock ticks more coarsely than nanoseconds.
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Registers a build for `key` that ends at once without clearing its entry, as a running
// build looks to the table; returns its token.
inline std::string registerIdleBuild(ProxyService& service, const std::string& key) {
  // Filled in by the callback during registration. It stays empty if the key already has a build,
  // because the callback is then not called.
  std::string token;
  (void)service.registerInFlightWithToken(key, [&](const std::string& t, std::shared_ptr<ProxyTaskStartGate> gate) {
    token = t;
    return ProxyService::BuildTask::start(
        [](std::shared_ptr<ProxyTaskStartGate> g) -> platform::Task<std::optional<ProxyService::URL>> {
          // The gate comes in as a parameter, which the coroutine keeps in its own frame; a
          // capture would be gone with the temporary lambda by the time the body resumes.
          co_await g->wait();
          co_return std::nullopt;
        }(std::move(gate)));
  });
  return token;
}

// A tiny movie made by ffmpeg: `arguments` between the inputs and the output.
inline std::filesystem::path makeMovie(const std::filesystem::path& file, const std::string& arguments) {
  // With -y, ffmpeg overwrites an existing file instead of stopping to ask.
  runCommand("ffmpeg -v error -y " + arguments + " '" + file.string() + "'");
  return file;
}

}  // namespace tamrin::test
