#pragma once

#include <fstream>
#include <functional>
#include <memory>

#include "Editor/CommandFixture.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {

// The real remuxer behind a hold point: `beforeRemux` runs on the main actor, inside the
// import's task, just before each file is handed to the remux service.
class GatedRemuxer final : public ImportRemuxing {
 public:
  explicit GatedRemuxer(ImportRemuxService& service) : real_(service) {}
  std::function<void(const std::filesystem::path&, int call)> beforeRemux;
  int calls = 0;
  int finished = 0;  // counted on the main actor, where the import goes on

  platform::Task<MediaReference> canonicalized(std::filesystem::path url) override {
    return canonicalized(std::move(url), {});
  }
  platform::Task<MediaReference> canonicalized(std::filesystem::path url, ImportProgress progress) override {
    const int call = calls++;
    if (beforeRemux) beforeRemux(url, call);
    auto canonicalizing = real_.canonicalized(url, progress);  // apart from the co_await (g++ 12)
    MediaReference reference = co_await std::move(canonicalizing);
    co_await platform::continueOn(platform::MainActor::shared());
    ++finished;
    co_return reference;
  }
  bool passesThrough(const std::filesystem::path& url) const override { return real_.passesThrough(url); }

 private:
  DefaultImportRemuxer real_;
};

// Real media made once per process with ffmpeg: footage of the sizes and rates the import
// conforms to, sound files, a silent movie, Matroska and WebM that the remux converts, and a
// text file posing as a movie.
struct ImportMedia {
  TempDir dir{"tamrin-import-media"};
  std::filesystem::path uhd25, ntscFilm, small, silent, longClip, mkv, webm, notAMovie;
  std::filesystem::path sound4, sound0, sound6;

  static const ImportMedia& shared() {
    static const ImportMedia media;
    return media;
  }

 private:
  ImportMedia() {
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    const auto make = [&](const std::string& name, const std::string& args) {
      const auto path = dir / name;
      runCommand(ffmpeg + args + " '" + path.string() + "'");
      return path;
    };
    uhd25 = make("uhd25.mp4",
                 "-f lavfi -i color=c=blue:size=3840x2160:rate=25 -t 0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    ntscFilm = make("film.mp4",
                    "-f lavfi -i testsrc2=size=1280x720:rate=24000/1001 -t 0.5 -c:v libx264 -preset ultrafast "
                    "-pix_fmt yuv420p");
    small = make("a.mp4",
                 "-f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k -shortest");
    silent = make("silent.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    longClip = mediaFixture(MediaFixture::h264HdLong);
    mkv = make("c.mkv",
               "-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    webm = mediaFixture(MediaFixture::vp9OpusWebm);
    notAMovie = dir / "b.mov";
    std::ofstream(notAMovie) << "these are notes, not a movie\n";
    sound4 = make("a.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -c:a pcm_s16le");
    sound6 = make("c.m4a", "-f lavfi -i sine=frequency=660:sample_rate=48000 -t 6 -c:a aac -b:a 64k");
    // A WAV header announcing no samples at all.
    sound0 = dir / "b.wav";
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16,  0,   0,   0,   1,  0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0,
                                      2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::ofstream(sound0, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  }
};

// The editor state with its own remux service storing artefacts in a private folder; every
// import the editor starts by itself uses a gated remuxer over it.
class ImportFixture : public CommandFixture {
 protected:
  ImportFixture()
      : media(ImportMedia::shared()),
        service(store.path() / "RemuxedMedia"),
        remuxer(std::make_shared<GatedRemuxer>(service)) {
    state->makeImportRemuxer = [this] { return remuxer; };
  }
  ~ImportFixture() override { settleBackgroundWork(actor); }

  // Runs the main actor until no import task is left.
  void finishImports() {
    ASSERT_TRUE(actor.runUntil([&] { return state->importTasks.empty(); }));
    settleBackgroundWork(actor);
  }
  // Runs the main actor until background work settles (the imports without a job record).
  void settle() { settleBackgroundWork(actor); }
  // The remux runs on its own workers: first wait until `count` files came back from it.
  void settleAfterRemuxes(int count) {
    ASSERT_TRUE(actor.runUntil([&] { return remuxer->finished >= count; }));
    settle();
  }

  const VideoTrack& lane(std::size_t i) const { return state->project().tracks.at(i); }
  const ImportJobStatus& lastJob() const { return state->importJobs().back(); }
  static double startSeconds(const VideoClip& clip) { return clip.timelineStart.cmTime().seconds(); }

  const ImportMedia& media;
  TempDir store{"tamrin-import-store"};
  ImportRemuxService service;
  std::shared_ptr<GatedRemuxer> remuxer;
};

}  // namespace tamrin::test
