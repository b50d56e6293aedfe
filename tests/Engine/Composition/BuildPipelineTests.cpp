/*
 * Builds small projects through CompositionBuilder from real media files and checks the
 * composition, its instructions, audio mix, compositor and refusals. Tests take their clips from
 * one shared set of files, put them in a 320 by 240 project and run the build to its end on the
 * calling thread. A recording lease provider stands between the builder and a real lease pool, so
 * a test can check which files were asked for, for what purpose and in what order. Some tests also
 * read the result back as frames and samples, or export it to a movie. Those that need the black
 * backing movie redirect the temporary folder before they build.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "Engine/Composition/BlackBackingSource.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/AssetExportSession.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/GuiApplication.h"
#include "ExportSupport.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTime;
using platform::CMTimeMake;
using test::MediaFixture;
using test::ms;
using E = CompositionBuilder::BuildError;

// Copies of the shared fixtures under names of their own, so each lease names its file.
struct Sources {
  // Declared first because members are initialised in declaration order, and the copies below
  // already write into this folder.
  test::TempDir dir{"tamrin-build"};
  fs::path a = copy(MediaFixture::h264BFrames, "a.mp4");
  fs::path b = copy(MediaFixture::h264BFrames, "b.mp4");
  fs::path c = copy(MediaFixture::h264BFrames, "c.mp4");
  fs::path voice = copy(MediaFixture::wavStereo, "voice.wav");
  // This and the next member only name their files. The constructor body, which runs after all
  // members are set, has ffmpeg write them.
  fs::path deep = dir / "rec709-10bit.mov";
  fs::path song = dir / "song.wav";

  Sources() {
    // Four seconds of tone, longer than the three-second plan that uses it as a music bed, so the
    // bed reaches the plan's end without help.
    test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=48000 -t 4 -ac 2 -c:a pcm_s16le '" +
                     song.string() + "'");
    // Ten frames at 25 fps, 0.4 s, which is enough for the 300 ms clips cut from it. The 10-bit
    // pixel format with Rec.709 tags is what tells this source apart from the 8-bit copies.
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 -c:v libx265 "
                     "-x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt709 -color_trc bt709 "
                     "-colorspace bt709 -tag:v hvc1 '" + deep.string() + "'");
  }
  // Runs while the members are being initialised, so it may use `dir` but none of the paths
  // declared after its caller. copy_file without options throws if the target exists, so the names
  // must differ.
  fs::path copy(MediaFixture fixture, const char* name) {
    const auto to = dir / name;
    fs::copy_file(test::mediaFixture(fixture), to);
    return to;
  }
};

// The local static is built on the first call and then shared, so the ffmpeg runs happen once per
// process. Tests get it const because they all read the same files.
const Sources& sources() {
  static const Sources instance;
  return instance;
}

// Takes the timeline position before the duration, unlike the VideoClip constructor, which wants
// source start, duration, then position. The random id keeps two clips of one file distinct.
VideoClip clip(const fs::path& file, CMTime at, CMTime duration, CMTime sourceStart = platform::kCMTimeZero) {
  return VideoClip(platform::UUID::random(), MediaReference::make(file), sourceStart, duration, at);
}

// The small fixed size keeps frames cheap to compose, and the render size and ffprobe checks below
// repeat it, so change them together.
VideoProject project(std::vector<VideoTrack> tracks, std::vector<Title> titles = {}) {
  auto p = test::projectWith(std::move(tracks));
  p.setRenderWidth(320);
  p.setRenderHeight(240);
  p.titles = std::move(titles);
  return p;
}

Title title(CMTime start, CMTime duration) { return Title(platform::UUID::random(), "Tamrin", start, duration); }

// The real pool underneath; every lease asked for is written down as "purpose file", the source
// probes apart (they run together, so in no fixed order). Each probe may be held until `gate`
// probes hold their leases at once (or a bound passes), which only probes that run at the same
// time can reach. The hold waits on a thread of its own, never the shared pool's: that pool may
// have fewer threads than the gate (two on a two-CPU machine), and its held threads would keep
// the last probes from starting at all.
class RecordingLeases final : public SourceReaderLeasing {
 public:
  // With the default gate of 0 the hold's condition is true from the start, so probes pass
  // straight through and are merely recorded.
  explicit RecordingLeases(int gate = 0) : gate_(gate) {}
  // Returns a copy made under the lock, since leases may be recorded from several threads.
  std::vector<std::string> taken() {
    std::lock_guard guard(mutex_);
    return taken_;
  }
  std::vector<std::string> probed() {
    std::lock_guard guard(mutex_);
    // Probes arrive in no fixed order, so a copy is sorted to give the tests one list to compare
    // with.
    auto sorted = probed_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  int mostProbesAtOnce() {
    std::lock_guard guard(mutex_);
    return most_;
  }

 protected:
  // Notes the request before passing it to the real pool, so a request that the pool then refuses
  // is still listed. The parameters are taken by value and live in the coroutine's frame across
  // the wait.
  platform::Task<void> leased(fs::path url, std::string purpose, platform::Task<void> operation) override {
    const bool probe = purpose == "composition-source-probe";
    {
      // The block ends the lock before the co_await below. A coroutine may resume on another
      // thread, and a mutex must be unlocked by the thread that locked it.
      std::lock_guard guard(mutex_);
      (probe ? probed_ : taken_).push_back(probe ? url.filename().string() : purpose + " " + url.filename().string());
    }
    // A probe's hold is wrapped around its operation, not around the lease request, so it begins
    // once the pool has granted the lease. Other purposes go through unwrapped.
    auto held = probe ? holding(std::move(operation)) : std::move(operation);
    auto inner = pool_.withLease<void>(std::move(url), std::move(purpose), std::move(held));
    co_await std::move(inner);
  }

 private:
  // Holds a probe at the gate, then runs its real work. `holding_` counts probes from their
  // arrival here until their work is done, and `most_` keeps the highest count seen.
  platform::Task<void> holding(platform::Task<void> operation) {
    co_await platform::continueOn(gatekeepers_);
    {
      std::unique_lock guard(mutex_);
      // With a gate of 3, the first two probes raise the mark to 1 and 2 and wait. The third
      // raises it to 3 and wakes them all.
      most_ = std::max(most_, ++holding_);
      changed_.notify_all();
      // The condition reads the high mark, which does not fall, so a slow waker still passes after
      // others have left. If the probes ran one by one, the bound would let each go on and the
      // test would fail on its count instead of hanging.
      changed_.wait_for(guard, std::chrono::seconds(20), [&] { return most_ >= gate_; });
    }
    // Leaves the gate's thread before the probe's own work starts.
    co_await platform::continueOn(platform::WorkerPool::shared());
    co_await std::move(operation);
    std::lock_guard guard(mutex_);
    --holding_;
  }

  SourceReaderLeasePool pool_{false};
  int gate_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0, most_ = 0;
  std::vector<std::string> taken_, probed_;
  // Declared last, so it joins before the state its holds wait on goes.
  platform::WorkerPool gatekeepers_{static_cast<std::size_t>(std::max(gate_, 1)), "probe-gate"};
};

struct Options {
  bool forWriterExport = false;
  std::shared_ptr<CropSuspension> cropSuspension;
  CompositionBuilder::CancellationTest isCancelled;
};

// Blocks until the build is done, so the references to the project and the leases stay valid for
// all of it. Whatever the build throws comes out here.
BuiltComposition built(const VideoProject& p, SourceReaderLeasing& leases, Options options = {}) {
  return platform::syncWait(CompositionBuilder::build(p, options.forWriterExport, std::nullopt, options.cropSuspension,
                                                      options.isCancelled, leases));
}

// Drops the empty segments, which are gaps in the track, so that tests count just the pieces that
// hold media.
std::vector<platform::CompositionTrackSegment> filled(const platform::MutableCompositionTrack& track) {
  std::vector<platform::CompositionTrackSegment> out;
  for (const auto& s : track.segments()) {
    if (!s.isEmpty()) out.push_back(s);
  }
  return out;
}

// The cast gives null for an instruction of another type and is dereferenced unchecked, so pass
// instructions from a CompositionBuilder result. The reference depends on that instruction staying
// alive.
const ViziCompositionInstruction& vizi(const std::shared_ptr<const platform::VideoCompositionInstruction>& i) {
  return *std::dynamic_pointer_cast<const ViziPlatformInstruction>(i)->vizi;
}

// Every composed frame of a build, as BGRA.
std::vector<std::shared_ptr<platform::PixelBuffer>> composedFrames(const BuiltComposition& result) {
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(result.composition()));
  auto output = platform::AssetReaderVideoCompositionOutput::make(
      result.composition()->tracks(platform::kCMMediaType_Video), {platform::kCVPixelFormatType_32BGRA, {}, {}, {}});
  output->videoComposition = result.videoComposition();
  reader->addOutput(output);
  // EXPECT rather than ASSERT, because gtest's fatal checks can't be used in a function that
  // returns a value.
  EXPECT_TRUE(reader->startReading());
  std::vector<std::shared_ptr<platform::PixelBuffer>> frames;
  while (auto sample = output->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
  // A null sample ends the loop on failure as well as at the end of the movie, so the status has
  // to tell the two apart.
  EXPECT_EQ(reader->status(), platform::AssetReaderStatus::completed)
      << (reader->error() ? reader->error()->what() : "");
  return frames;
}

// The mixed audio of a build, 48 kHz stereo.
std::vector<float> mixedAudio(const BuiltComposition& result) {
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(result.composition()));
  auto output = platform::AssetReaderAudioMixOutput::make(result.composition()->tracks(platform::kCMMediaType_Audio), {});
  output->audioMix = result.audioMix();
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  std::vector<float> pcm;
  while (auto sample = output->copyNextSampleBuffer()) {
    const auto* f = reinterpret_cast<const float*>(sample->dataBuffer().data());
    // numSamples counts sample frames, and each holds a left and a right float, hence the factor
    // of 2 on the pointer.
    pcm.insert(pcm.end(), f, f + sample->numSamples() * 2);
  }
  EXPECT_EQ(reader->status(), platform::AssetReaderStatus::completed);
  return pcm;
}

// Root mean square over both channels between two times in seconds; `to` must lie after `from`, or
// the divisor is zero. The factor of 2 comes after the truncation so that a range starts on a left
// sample: 0.1 s is frame 4800, index 9600.
double rms(const std::vector<float>& pcm, double from, double to) {
  const auto begin = static_cast<std::size_t>(from * 48000) * 2, end = static_cast<std::size_t>(to * 48000) * 2;
  double sum = 0;
  for (std::size_t i = begin; i < end && i < pcm.size(); ++i) sum += double(pcm[i]) * pcm[i];
  return std::sqrt(sum / double(end - begin));
}

// The highest colour byte in the frame. Each fourth byte is alpha and is skipped, since an opaque
// frame's 255 there would hide the picture's own value.
int brightest(const platform::PixelBuffer& frame) {
  int most = 0;
  for (int y = 0; y < frame.height(); ++y) {
    const auto* row = frame.baseAddress() + y * frame.bytesPerRow();
    for (int x = 0; x < frame.width() * 4; ++x) most = x % 4 == 3 ? most : std::max<int>(most, row[x]);
  }
  return most;
}

// All three colour bytes of one pixel must pass 128, so a saturated red or blue does not count as
// bright, and black with opaque alpha does not either.
bool hasBrightPixel(const platform::PixelBuffer& frame) {
  for (int y = 0; y < frame.height(); ++y) {
    const auto* row = frame.baseAddress() + y * frame.bytesPerRow();
    for (int x = 0; x < frame.width(); ++x) {
      if (row[4 * x] > 128 && row[4 * x + 1] > 128 && row[4 * x + 2] > 128) return true;
    }
  }
  return false;
}

TEST(CompositionBuild, EachStageReadsItsSourcesUnderTheirOwnLeasesInOrder) {
  const auto& s = sources();
  // Listed out of time order: the placements go by track, then time; the filler takes the first
  // placement in plan order (b).
  auto p = project({test::trackOf(VideoTrack::Kind::video, {clip(s.b, ms(1000), ms(500)), clip(s.a, ms(0), ms(1000))}),
                    test::trackOf(VideoTrack::Kind::video, {clip(s.c, ms(0), ms(500))}, true),
                    test::trackOf(VideoTrack::Kind::audio, {clip(s.voice, ms(200), ms(200))})},
                   {title(ms(0), ms(3000))});
  // At double speed, 400 ms of source fill the clip's 200 ms on the timeline, which is why the
  // next line overrides the source duration.
  p.tracks[2].clips[0].speed = SpeedSpec(2.0);  // a spectral retime
  p.tracks[2].clips[0].sourceDurationOverride = CodableCMTime(ms(400));
  const std::vector<std::string> placed = {"composition-video-placement a.mp4", "composition-video-placement b.mp4",
                                           "composition-video-placement c.mp4", "composition-audio-placement voice.wav",
                                           "composition-video-filler b.mp4"};
  {
    RecordingLeases leases;
    const auto suspension = std::make_shared<CropSuspension>();
    const auto result = built(p, leases, {.cropSuspension = suspension});
    EXPECT_EQ(leases.taken(), placed);
    // The audio file is absent here: the probes cover the video sources.
    EXPECT_EQ(leases.probed(), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    // The title sets the length: the clips end at 1.5 s, but it runs to 3 s.
    EXPECT_EQ(result.composition()->duration(), CMTimeMake(3, 1));
    const auto video = result.composition()->tracks(platform::kCMMediaType_Video);
    ASSERT_EQ(video.size(), 3u);  // tracks 1 and 3, and the filler's
    EXPECT_EQ(video[0]->trackID(), 1);
    EXPECT_EQ(video[1]->trackID(), 3);
    const auto filler = filled(*video[2]);
    ASSERT_EQ(filler.size(), 1u);
    // The range is a start and a duration: the filler begins where the last video clip ends, 1000
    // + 500 ms, and lasts the other 1.5 s of the plan.
    EXPECT_EQ(filler[0].target, (platform::CMTimeRange{CMTimeMake(3, 2), CMTimeMake(3, 2)}));
    // A single source frame is stretched over the whole gap.
    EXPECT_EQ(filler[0].source.duration, p.frameDuration());
    ASSERT_FALSE(result.videoComposition()->instructions.empty());
    EXPECT_EQ(result.videoComposition()->instructionsEnd(), CMTimeMake(3, 1));
    for (const auto& instruction : result.videoComposition()->instructions) {
      // Compares pointers: the instructions must share the caller's own object, not hold an equal
      // one.
      EXPECT_EQ(vizi(instruction).cropSuspension(), suspension);
    }
    ASSERT_TRUE(result.audioMix());
  }
  {
    // A writer export also extends the retimed clip's audio, last, under its own lease.
    RecordingLeases leases;
    const auto result = built(p, leases, {.forWriterExport = true});
    auto expected = placed;
    expected.push_back("composition-writer-audio-postroll voice.wav");
    EXPECT_EQ(leases.taken(), expected);
    for (const auto& instruction : result.videoComposition()->instructions) {
      // This build was given no suspension, so its instructions carry none.
      EXPECT_EQ(vizi(instruction).cropSuspension(), nullptr);
    }
  }
  {
    // A music bed that already runs to the plan's end leaves nothing to pad; it is read after
    // the video placements and before the audio clips.
    auto scored = p;
    scored.music = MusicBed(MediaReference::make(s.song), 1, platform::kCMTimeZero, platform::kCMTimeZero,
                            platform::kCMTimeZero, platform::kCMTimeZero, false, 0);
    RecordingLeases leases;
    const auto result = built(scored, leases);
    const std::vector<std::string> expected = {
        "composition-video-placement a.mp4", "composition-video-placement b.mp4", "composition-video-placement c.mp4",
        "composition-music-bed song.wav", "composition-audio-placement voice.wav"};
    EXPECT_EQ(leases.taken(), expected);
    // One track fewer than above, because the bed already reaches 3 s and no filler track is
    // added.
    EXPECT_EQ(result.composition()->tracks(platform::kCMMediaType_Video).size(), 2u);
    EXPECT_EQ(result.composition()->duration(), CMTimeMake(3, 1));
  }
}

TEST(CompositionBuild, TheSourcesOfDistinctFilesAreProbedTogetherEachFileUnderOneLease) {
  const auto& s = sources();
  // a twice: its two placements are probed one after the other under its one lease.
  auto p = project({test::trackOf(VideoTrack::Kind::video, {clip(s.a, ms(0), ms(300)), clip(s.deep, ms(300), ms(300)),
                                                            clip(s.b, ms(600), ms(300)), clip(s.a, ms(900), ms(300))})});
  // The gate equals the number of distinct files, not of clips.
  RecordingLeases together(3);
  const auto result = built(p, together);
  // Exactly 3: fewer would mean the probes ran in turn, and 4 that the two clips of `a` were
  // probed at once.
  EXPECT_EQ(together.mostProbesAtOnce(), 3);
  EXPECT_EQ(together.probed(), (std::vector<std::string>{"a.mp4", "b.mp4", "rec709-10bit.mov"}));
  EXPECT_EQ(together.taken(),
            (std::vector<std::string>{"composition-video-placement a.mp4", "composition-video-placement rec709-10bit.mov",
                                      "composition-video-placement b.mp4", "composition-video-placement a.mp4"}));
  // What the probes found is what the placements would have found: the deep source's compositor.
  EXPECT_EQ(result.videoComposition()->customVideoCompositorClass->name, std::string("DeepSDRViziVideoCompositor"));
  const auto video = result.composition()->tracks(platform::kCMMediaType_Video);
  ASSERT_EQ(video.size(), 1u);
  // Counted with the empty segments left in, so four means that the four clips also meet without
  // gaps.
  EXPECT_EQ(video[0]->segments().size(), 4u);
  // Four clips of 300 ms make 1.2 s.
  EXPECT_EQ(result.composition()->duration(), CMTimeMake(6, 5));
}

TEST(CompositionBuild, RendersAndMixesBackThroughOurReaders) {
  const auto& s = sources();
  auto p = project({test::trackOf(VideoTrack::Kind::video,
                                  {clip(s.a, ms(0), ms(1000)), clip(s.b, ms(1000), ms(1000), ms(500))}),
                    test::trackOf(VideoTrack::Kind::audio, {clip(s.voice, ms(2000), ms(400))})},
                   {title(ms(0), ms(3000))});
  p.tracks[0].clips[1].audioMix.isMuted = true;
  RecordingLeases leases;
  const auto result = built(p, leases);
  const auto& video = *result.videoComposition();
  EXPECT_EQ(video.renderSize, (platform::CGSize{320, 240}));
  EXPECT_EQ(video.frameDuration, CMTimeMake(1, 30));
  EXPECT_EQ(video.renderScale, 1.0f);
  EXPECT_EQ(video.customVideoCompositorClass->name, "ViziVideoCompositor");

  const auto frames = composedFrames(result);
  // Three seconds at 30 fps.
  ASSERT_EQ(frames.size(), 90u);
  EXPECT_EQ(frames[0]->width(), 320);
  EXPECT_TRUE(hasBrightPixel(*frames[10]));  // the test pattern

  // Clip a's tone plays, the muted clip b is silent, the voice plays from 2 s, nothing after it.
  const auto pcm = mixedAudio(result);
  ASSERT_EQ(pcm.size(), 3u * 48000 * 2);
  // The measured windows stay clear of the cuts. The tone plays from 0 to 1 s and is measured from
  // 0.1 to 0.9 s, so a small shift at an edge does not decide the result.
  EXPECT_GT(rms(pcm, 0.1, 0.9), 0.05);
  EXPECT_LT(rms(pcm, 1.1, 1.9), 1e-4);
  EXPECT_GT(rms(pcm, 2.05, 2.35), 0.05);
  EXPECT_LT(rms(pcm, 2.5, 3.0), 1e-4);

  // And through the export path into a movie that ffprobe reads as the plan says.
  test::TempDir out;
  ASSERT_EQ(test::exportMovie(result, out / "reel.mp4"), "");
  const auto probe = test::ffprobe(out / "reel.mp4", "-show_streams -count_frames -show_format");
  ASSERT_EQ(probe["streams"].size(), 2u);
  for (const auto& stream : probe["streams"]) {
    if (stream["codec_type"] == "video") {
      EXPECT_EQ(stream["width"], 320);
      EXPECT_EQ(stream["height"], 240);
      // ffprobe writes frame counts and rates as JSON strings but widths and heights as numbers,
      // hence the quotes here.
      EXPECT_EQ(stream["nb_read_frames"], "90");
      EXPECT_EQ(stream["avg_frame_rate"], "30/1");
    } else {
      EXPECT_EQ(stream["codec_type"], "audio");
    }
  }
  // The container's duration is a string too. The tolerance of 50 ms is one and a half video
  // frames.
  EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.0, 0.05);
}

// Points the system temporary folder (and so the black backing's folder) at a private one.
class PrivateTemporaryFolder {
 public:
  PrivateTemporaryFolder() {
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  // Puts the variable back before `dir_` is destroyed, since members go after the destructor's
  // body. The environment belongs to the whole process, so a leftover value would reach later
  // tests.
  ~PrivateTemporaryFolder() {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  test::TempDir dir_;
  // Empty when the variable was not set at all, which the destructor must restore by unsetting it,
  // not by setting an empty value.
  std::optional<std::string> saved_;
};

TEST(CompositionBuild, ATitlesOnlyProjectStretchesOneBackingFrameAndASecondBuildWritesNothing) {
  // Must exist before the first build, so that the backing movie is written to the private folder
  // and the file checks below start from an empty one.
  PrivateTemporaryFolder temporary;
  RecordingLeases leases;
  const auto p = project({}, {title(ms(0), ms(5000))});
  const auto first = built(p, leases);
  const auto video = first.composition()->tracks(platform::kCMMediaType_Video);
  ASSERT_EQ(video.size(), 1u);
  const auto backing = filled(*video[0]);
  ASSERT_EQ(backing.size(), 1u);
  EXPECT_EQ(backing[0].source, (platform::CMTimeRange{platform::kCMTimeZero, CMTimeMake(1, 30)}));
  EXPECT_EQ(backing[0].target, (platform::CMTimeRange{platform::kCMTimeZero, CMTimeMake(5, 1)}));
  // With no sound in the project the mix is null, not an empty object.
  EXPECT_FALSE(first.audioMix());
  EXPECT_TRUE(leases.taken().empty());  // the backing movie is ours: no lease

  const auto frames = composedFrames(first);
  ASSERT_EQ(frames.size(), 150u);
  // Frame 75 is at 2.5 s, halfway through the title.
  EXPECT_TRUE(hasBrightPixel(*frames[75]));  // the white title over black

  const auto movie = BlackBackingSource::defaultFolder() / BlackBackingSource::fileName;
  struct stat before {}, after {};
  ASSERT_EQ(::stat(movie.c_str(), &before), 0);
  const auto second = built(p, leases);
  ASSERT_EQ(::stat(movie.c_str(), &after), 0);
  // A file replaced by a new one would have another inode, and one rewritten in place another
  // modification time, so the inode and both parts of the time must stay the same.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // One entry in the folder: neither build leaves a second movie or a partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(movie.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(filled(*second.composition()->tracks(platform::kCMMediaType_Video).at(0)).size(), 1u);
}

TEST(CompositionBuild, ProjectsWithoutPlacedVideo) {
  PrivateTemporaryFolder temporary;
  const auto& s = sources();
  struct Case {
    const char* name;
    VideoProject project;
    // The expected counts, in the order the table gives them. The missing audio clip still yields
    // one backing track and one instruction, but no mix parameters.
    std::size_t videoTracks, instructions, mixParameters;
  } cases[] = {
      {"nothing at all", project({}), 0, 0, 0},
      {"audio clips only: the backing and the lanes' mix",
       project({test::trackOf(VideoTrack::Kind::audio, {clip(s.voice, ms(0), ms(500))})}), 1, 1, 1},
      {"a missing audio clip is left out silently",
       project({test::trackOf(VideoTrack::Kind::audio, {clip(s.dir / "gone.wav", ms(0), ms(500))})}), 1, 1, 0},
  };
  for (auto& c : cases) {
    RecordingLeases leases;
    const auto result = built(c.project, leases);
    EXPECT_EQ(result.composition()->tracks(platform::kCMMediaType_Video).size(), c.videoTracks) << c.name;
    EXPECT_EQ(result.videoComposition()->instructions.size(), c.instructions) << c.name;
    // A null mix counts as zero parameters, so cases with and without a mix share one check.
    EXPECT_EQ(result.audioMix() ? result.audioMix()->inputParameters.size() : 0u, c.mixParameters) << c.name;
    EXPECT_EQ(result.videoComposition()->customVideoCompositorClass->name, "ViziVideoCompositor") << c.name;
  }
}

TEST(CompositionBuild, RefusalsComeBeforeAnyFileIsLeased) {
  const auto& s = sources();
  // The file itself exists, so this case can be refused for its speed alone.
  auto ramped = clip(s.a, ms(0), ms(1000));
  ramped.speed = SpeedSpec(1.0, KeyframeTrack<double>({Keyframe<double>(ms(0), 2.0, KeyframeEasing::linear)}));
  struct Case {
    const char* name;
    VideoProject project;
    Options options;
    // The message expected from a BuildError, or the word "cancelled" where a CancellationError is
    // expected instead. Both handlers check it, so the wrong kind of exception fails the case.
    std::string error;
  } cases[] = {
      {"missing media",
       project({test::trackOf(VideoTrack::Kind::video, {clip(s.a, ms(0), ms(500)), clip(s.dir / "a.mov", ms(500), ms(500))})}),
       {},
       "Media is unavailable: a.mov. Choose File > Relink Missing Media to find it. Your timeline is preserved."},
      {"a speed change that does not validate", project({test::trackOf(VideoTrack::Kind::video, {ramped})}), {},
       "This project contains an unsupported speed change. Adjust the clip\u2019s speed and try again."},
      {"cancelled at the start", project({test::trackOf(VideoTrack::Kind::video, {clip(s.a, ms(0), ms(500))})}),
       {.isCancelled = [] { return true; }}, "cancelled"},
  };
  for (auto& c : cases) {
    RecordingLeases leases;
    try {
      built(c.project, leases, c.options);
      // Reached only when the build returned without throwing.
      ADD_FAILURE() << c.name << " was built";
    } catch (const E& error) {
      EXPECT_EQ(error.errorDescription(), c.error) << c.name;
    } catch (const platform::CancellationError&) {
      EXPECT_EQ(c.error, "cancelled") << c.name;
    }
    EXPECT_TRUE(leases.taken().empty()) << c.name;
  }
}

TEST(CompositionBuild, TheBedModeIsHonouredAfterTheVideoAndBeforeTheAudioPlacements) {
  const auto& s = sources();
  const auto p = project({test::trackOf(VideoTrack::Kind::video, {clip(s.a, ms(0), ms(500))}),
                          test::trackOf(VideoTrack::Kind::audio, {clip(s.voice, ms(0), ms(500))})});
  // Comparing whole errors tells this refusal apart from the builder's other ones.
  const auto refused = E::musicBedInsertFailed("music bed preflight");
  RecordingLeases leases;
  try {
    platform::syncWait(CompositionBuilder::build(p, false, std::nullopt, nullptr,
                                                 MusicBedPreflightMode::requiredMissing(), {}, leases));
    ADD_FAILURE() << "a required preflight was not asked for";
  } catch (const E& error) {
    EXPECT_EQ(error, refused);
  }
  // The video was placed before the refusal and the voice was not, which fixes the bed's turn
  // between the two.
  EXPECT_EQ(leases.taken(), std::vector<std::string>{"composition-video-placement a.mp4"});
  // The movie export's form, on the shared pool.
  EXPECT_THROW(platform::syncWait(CompositionBuilder::build(p, true, std::nullopt,
                                                            MusicBedPreflightMode::requiredMissing())),
               E);
}

TEST(CompositionBuild, TheCompositorFollowsTheSourcesAndTheTarget) {
  const auto& s = sources();
  const auto hlg = test::mediaFixture(MediaFixture::hevc10Hlg);
  struct Case {
    const char* name;
    DeliveryTarget target;
    std::vector<fs::path> files;
    const char* compositor;
  } cases[] = {
      {"SDR, an 8-bit Rec.709 clip", DeliveryTarget::sdrRec709, {s.a}, "ViziVideoCompositor"},
      {"SDR, an HLG clip", DeliveryTarget::sdrRec709, {hlg}, "HDRViziVideoCompositor"},
      {"SDR, a 10-bit Rec.709 clip", DeliveryTarget::sdrRec709, {s.deep}, "DeepSDRViziVideoCompositor"},
      {"SDR, both", DeliveryTarget::sdrRec709, {s.deep, hlg}, "HDRViziVideoCompositor"},
      {"PQ delivery", DeliveryTarget::hdrPQ, {s.a}, "HDRViziVideoCompositor"},
  };
  for (const auto& c : cases) {
    std::vector<VideoClip> clips;
    // Clips follow one another without gaps, at 0 ms, 300 ms and so on.
    for (std::size_t i = 0; i < c.files.size(); ++i) clips.push_back(clip(c.files[i], ms(300 * i), ms(300)));
    auto p = project({test::trackOf(VideoTrack::Kind::video, std::move(clips))});
    p.deliveryTarget = c.target;
    // Gives 30000/1001 frames a second, which the frame duration and the frame count below both
    // depend on.
    p.ntsc = true;
    RecordingLeases leases;
    const auto result = built(p, leases);
    EXPECT_EQ(result.videoComposition()->customVideoCompositorClass->name, c.compositor) << c.name;
    EXPECT_EQ(result.videoComposition()->frameDuration, CMTimeMake(1001, 30000)) << c.name;
    for (const auto& instruction : result.videoComposition()->instructions) {
      EXPECT_EQ(vizi(instruction).target(), c.target) << c.name;
    }
    // The chosen compositor draws every frame of the plan from the decoded sources.
    const auto frames = composedFrames(result);
    // Rounded up, because a frame that starts before the end is drawn whole: 0.3 s is 8.99 frames
    // and gives 9, and 0.6 s is 17.98 and gives 18.
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(std::ceil(0.3 * double(c.files.size()) * 30000 / 1001))) << c.name;
    // Fatal, since the next check takes the first frame.
    ASSERT_FALSE(frames.empty()) << c.name;
    // A picture, in the target's own transfer: white is 255 in SDR and 148 in PQ (203 cd/m²).
    EXPECT_GT(brightest(*frames.front()), 128) << c.name;
  }
}

// Waits (without a timeout) until the pool has a request queued behind its active lease.
void awaitQueuedWaiter(SourceReaderLeasePool& pool) {
  for (;;) {
    const auto snapshot = platform::syncWait(pool.diagnostics());
    // Looks at the first active lease alone, which suits a pool used for a single file. The
    // emptiness check must come first, before anything is granted.
    if (!snapshot.active.empty() && snapshot.active[0].queuedWaiters == 1) return;
    std::this_thread::yield();
  }
}

// Blocks its thread on purpose, so the lease around it stays taken until the test opens the gate.
// The future is passed by value and lives in the coroutine's frame.
platform::Task<void> holdUntil(std::shared_future<void> gate) {
  gate.wait();
  co_return;
}

TEST(CompositionBuild, WaitsBehindAnotherReaderCancelsWhileWaitingAndNeverWaitsForItself) {
  const auto& s = sources();
  const auto p = project({test::trackOf(VideoTrack::Kind::video, {clip(s.a, ms(0), ms(500))})});
  SourceReaderLeasePool pool(false);
  // Both rounds use the same pool, so the second also shows that the first gave its lease back.
  for (const bool cancel : {false, true}) {
    std::promise<void> release;
    std::promise<void> held;
    // Captures nothing and takes what it needs as parameters: the lambda is a temporary that is
    // gone after this statement, and a coroutine reading its captures later would read a dead
    // object. The pool and the promise are references that must outlive the task.
    auto holding = [](SourceReaderLeasePool& leases, fs::path file, std::shared_future<void> gate,
                      std::promise<void>& finished) -> platform::Task<void> {
      auto lease = leases.withLease<void>(std::move(file), "stabilization-analysis", holdUntil(std::move(gate)));
      co_await std::move(lease);
      finished.set_value();
    }(pool, s.a, release.get_future().share(), held);
    platform::detach(std::move(holding));

    platform::CancellationToken token;
    // On a thread of its own, because syncWait blocks and the test has to open the gate or cancel
    // meanwhile. launch::async matters too: a deferred call would not start, and the wait below
    // would hang.
    auto building = std::async(std::launch::async, [&] {
      return platform::syncWait(
          CompositionBuilder::build(p, false, std::nullopt, nullptr, {}, pool).withCancellation(token));
    });
    awaitQueuedWaiter(pool);
    // A wait of zero seconds just asks whether the build has finished; with the lease still taken
    // it must not have.
    EXPECT_EQ(building.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    if (cancel) {
      token.cancel();
      // The gate opens only after this, so the cancelled build has to give up while the other
      // reader still holds the lease.
      EXPECT_THROW(building.get(), platform::CancellationError);
      release.set_value();
    } else {
      release.set_value();
      const auto result = building.get();
      EXPECT_EQ(result.composition()->duration(), ms(500));
    }
    // The detached task refers to this round's promise, so the round must not end before the task
    // has signalled it.
    held.get_future().wait();
  }
  // A build awaited by a task that already holds the source's lease is refused at once, with the
  // pool's own error, instead of waiting for itself.
  auto inside = [](SourceReaderLeasePool& leases, VideoProject project, fs::path file) -> platform::Task<void> {
    // The build is handed over as the outer lease's own operation, so it asks for the file while
    // its own task already holds it.
    auto nested = CompositionBuilder::build(std::move(project), false, std::nullopt, nullptr, {}, leases);
    auto lease = leases.withLease<BuiltComposition>(std::move(file), "title-tracking-analysis", std::move(nested));
    co_await std::move(lease);
  }(pool, p, s.a);
  try {
    platform::syncWait(std::move(inside));
    ADD_FAILURE() << "a build inside its own source's lease ran";
  } catch (const SourceReaderLeasePool::LeaseError& error) {
    // Checks the kind, so that another lease error does not pass for this refusal.
    EXPECT_EQ(error.kind(), SourceReaderLeasePool::LeaseError::Case::sameKeyReentrancy);
  }

  // A task cancelled before it starts leases nothing.
  RecordingLeases leases;
  platform::CancellationToken cancelled;
  // Cancelled before the build is awaited, unlike the round above, where the cancellation comes
  // while it is queued.
  cancelled.cancel();
  EXPECT_THROW(platform::syncWait(CompositionBuilder::build(p, false, std::nullopt, nullptr, {}, leases)
                                      .withCancellation(cancelled)),
               platform::CancellationError);
  EXPECT_TRUE(leases.taken().empty());
}

}  // namespace
}  // namespace tamrin
