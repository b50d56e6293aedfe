/*
 * Lays out an MP4 file in memory: "ftyp", then "moov", then one "mdat" holding the video samples
 * followed by the audio samples. Samples are first reduced to layouts (size, duration, composition
 * offset, sync flag), and the whole header is computed from those without touching the payload.
 * The header function checks the audio track, builds "moov" from nested boxes, and returns the
 * bytes up to the first sample; write then appends the samples. Each track is a single chunk with
 * one absolute offset, so payload appended in another order would make the tables point at the
 * wrong bytes.
 */
#include "Engine/Remux/MP4Muxer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string_view>

#include "Engine/Remux/CoreAudioAACLCProductContract.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();

// Two addends can only overflow when they share a sign, so the sign of `b` alone tells which limit
// was passed.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kInt64Max : kInt64Min;
  return r;
}

using Layouts = std::vector<MP4SampleLayout>;

std::int64_t sumDurations(const Layouts& samples) {
  std::int64_t total = 0;
  for (const MP4SampleLayout& s : samples) total = saturatingAdd(total, s.duration);
  return total;
}

// Round half away from zero, saturated to the signed 64-bit range.
std::int64_t roundedSaturated(double x) { return platform::saturatingInt64(std::round(x)); }

// Negative values become 0 and large ones the 32-bit maximum, so a value out of range never wraps
// into an unrelated number.
std::uint32_t clampU32(std::int64_t v) {
  if (v < 0) return 0;
  if (v > static_cast<std::int64_t>(kUInt32Max)) return kUInt32Max;
  return static_cast<std::uint32_t>(v);
}

std::uint16_t clampU16(std::int64_t v) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535));
}

// Big-endian byte building.
class Bytes {
 public:
  std::vector<std::uint8_t> data;

  void u8(std::uint8_t v) { data.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u24(std::uint32_t v) {
    u8(static_cast<std::uint8_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
  }
  void zeros(std::size_t n) { data.insert(data.end(), n, 0); }
  // Exactly four bytes come out: a shorter string is padded with spaces, a longer one cut.
  void fourcc(std::string_view s) {
    for (std::size_t i = 0; i < 4; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0x20);
  }
  void append(const std::vector<std::uint8_t>& other) { data.insert(data.end(), other.begin(), other.end()); }
  void fullBoxHeader(std::uint8_t version, std::uint32_t flags) {
    u8(version);
    u24(flags);
  }
};

// The size counts the header itself. When payload plus 8 no longer fits in 32 bits, the size field
// holds 1 and a 64-bit size follows the type, making the header 16 bytes. A payload of 4294967287
// bytes is the last to use the short form.
void boxHeader(Bytes& out, std::string_view type, std::uint64_t payloadCount) {
  if (payloadCount + 8 <= kUInt32Max) {
    out.u32(static_cast<std::uint32_t>(payloadCount + 8));
    out.fourcc(type);
  } else {
    out.u32(1);
    out.fourcc(type);
    out.u64(payloadCount + 16);
  }
}

std::vector<std::uint8_t> box(std::string_view type, const Bytes& payload) {
  Bytes out;
  boxHeader(out, type, payload.data.size());
  out.data.reserve(out.data.size() + payload.data.size());
  out.append(payload.data);
  return std::move(out.data);
}

// Null children are skipped, which lets callers pass nullptr for an optional box. Children are
// written in the order given.
std::vector<std::uint8_t> container(std::string_view type,
                                    std::initializer_list<const std::vector<std::uint8_t>*> children) {
  Bytes payload;
  for (const auto* child : children) {
    if (child) payload.append(*child);
  }
  return box(type, payload);
}

using Matrix = std::array<std::uint32_t, 9>;

// The scale terms are 16.16 fixed point, so 0x00010000 is 1.0; the last term is 2.30, where 1.0 is
// 0x40000000.
constexpr Matrix identityMatrix = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};

// Nothing when a rotation cannot be expressed (non-finite angle, translation out of range).
std::optional<Matrix> rotationMatrix(double degrees, int width, int height) {
  if (!std::isfinite(degrees)) return std::nullopt;
  // The angle is rounded to a whole degree and reduced before use, so 89.6 and 450 both count as
  // 90, and -90 becomes 270. Taking the remainder before the cast keeps a huge finite angle from
  // overflowing the integer.
  const double rounded = std::round(degrees);
  long long r = static_cast<long long>(std::fmod(rounded, 360.0));
  if (r < 0) r += 360;
  const auto fixed = [](int v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v) * 65536); };
  const bool rotates = r == 90 || r == 180 || r == 270;
  // A translation is a signed 16.16 number, so 32767 is the largest whole size it can hold.
  // Unrotated video needs no translation and skips this check.
  if (rotates && (width < 0 || height < 0 || width > 32767 || height > 32767)) return std::nullopt;
  switch (r) {
    // Turning about the origin moves the picture to negative coordinates, and the translation
    // brings it back. At 90 degrees a point (x, y) maps to (height - y, x): in a 1920x1080
    // picture, (0, 0) goes to (1080, 0) and (0, 1080) to (0, 0). 0xFFFF0000 is -1.0. Angles that
    // are not quarter turns fall through to the identity.
    case 90: return Matrix{0, 0x00010000, 0, 0xFFFF0000, 0, 0, fixed(height), 0, 0x40000000};
    case 180: return Matrix{0xFFFF0000, 0, 0, 0, 0xFFFF0000, 0, fixed(width), fixed(height), 0x40000000};
    case 270: return Matrix{0, 0xFFFF0000, 0, 0x00010000, 0, 0, 0, fixed(width), 0x40000000};
    default: return identityMatrix;
  }
}

void matrix(Bytes& out, const Matrix& m) {
  for (std::uint32_t v : m) out.u32(v);
}

std::vector<std::uint8_t> buildFtyp() {
  Bytes p;
  p.fourcc("isom");
  p.u32(0x00000200);
  p.fourcc("isom");
  p.fourcc("iso6");
  p.fourcc("mp41");
  return box("ftyp", p);
}

// Version 1 of the box is used for its 64-bit times and duration. `duration` is in `timescale`
// units, and `nextTrackID` must be above the track ids in use.
std::vector<std::uint8_t> buildMvhd(std::int32_t timescale, std::int64_t duration, std::uint32_t nextTrackID) {
  Bytes p;
  p.fullBoxHeader(1, 0);
  p.u64(0);
  p.u64(0);
  p.u32(static_cast<std::uint32_t>(timescale));
  p.u64(static_cast<std::uint64_t>(std::max<std::int64_t>(duration, 0)));
  p.u32(0x00010000);
  p.u16(0x0100);
  p.u16(0);
  p.zeros(8);
  matrix(p, identityMatrix);
  p.zeros(24);
  p.u32(nextTrackID);
  return box("mvhd", p);
}

// `duration` is in movie timescale units, not the track's own as in "mdhd". Width and height are
// the stored size before `m` is applied.
std::vector<std::uint8_t> buildTkhd(std::uint32_t trackID, std::int64_t duration, bool audio,
                                    const Matrix& m, int width, int height) {
  Bytes p;
  p.fullBoxHeader(1, 0x000007);
  p.u64(0);
  p.u64(0);
  p.u32(trackID);
  p.u32(0);
  p.u64(static_cast<std::uint64_t>(std::max<std::int64_t>(duration, 0)));
  p.zeros(8);
  p.u16(0);
  p.u16(0);
  p.u16(audio ? 0x0100 : 0);
  p.u16(0);
  matrix(p, m);
  // These fields are 16.16 fixed point, so the whole number of pixels goes in the upper half.
  p.u32(static_cast<std::uint32_t>(clampU16(width)) << 16);
  p.u32(static_cast<std::uint32_t>(clampU16(height)) << 16);
  return box("tkhd", p);
}

// An entry mixes two clocks: `segmentDuration` is in movie timescale units, `mediaTime` in the
// track's own.
std::vector<std::uint8_t> buildElst(const std::vector<AudioEditPlan::Entry>& entries) {
  Bytes p;
  p.fullBoxHeader(1, 0);
  p.u32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    p.u64(static_cast<std::uint64_t>(std::max<std::int64_t>(e.segmentDuration, 0)));
    // A media time of -1 marks an empty edit, a stretch where nothing is presented. The cast turns
    // it into 64 one bits, which readers of this signed field take as -1 again.
    p.u64(static_cast<std::uint64_t>(e.mediaTime));
    p.u16(1);
    p.u16(0);
  }
  const auto elst = box("elst", p);
  return container("edts", {&elst});
}

// The duration here is in the track's own timescale and covers every sample, including audio that
// the edit list leaves out.
std::vector<std::uint8_t> buildMdhd(std::int32_t timescale, std::int64_t duration) {
  Bytes p;
  p.fullBoxHeader(1, 0);
  p.u64(0);
  p.u64(0);
  p.u32(static_cast<std::uint32_t>(timescale));
  p.u64(static_cast<std::uint64_t>(std::max<std::int64_t>(duration, 0)));
  p.u16(0x55C4);
  p.u16(0);
  return box("mdhd", p);
}

std::vector<std::uint8_t> buildHdlr(std::string_view handler, std::string_view name) {
  Bytes p;
  p.fullBoxHeader(0, 0);
  p.u32(0);
  p.fourcc(handler);
  p.zeros(12);
  for (char c : name) p.u8(static_cast<std::uint8_t>(c));
  // The name is a null-terminated string, so the zero byte is part of the format.
  p.u8(0);
  return box("hdlr", p);
}

std::vector<std::uint8_t> buildVmhd() {
  Bytes p;
  p.fullBoxHeader(0, 1);
  p.u16(0);
  p.zeros(6);
  return box("vmhd", p);
}

std::vector<std::uint8_t> buildSmhd() {
  Bytes p;
  p.fullBoxHeader(0, 0);
  p.u16(0);
  p.u16(0);
  return box("smhd", p);
}

std::vector<std::uint8_t> buildDinf() {
  Bytes url;
  // Flag 1 says that the media lies in this same file, which is why no location string follows.
  url.fullBoxHeader(0, 1);
  Bytes dref;
  dref.fullBoxHeader(0, 0);
  dref.u32(1);
  dref.append(box("url ", url));
  const auto drefBox = box("dref", dref);
  return container("dinf", {&drefBox});
}

std::vector<std::uint8_t> buildColorDescriptionBox(const MP4ColorDescription& c) {
  Bytes p;
  p.fourcc("nclx");
  p.u16(c.primaries);
  p.u16(c.transfer);
  p.u16(c.matrix);
  // Only the top bit carries the range flag; the other seven are reserved and stay zero.
  p.u8(c.fullRange ? 0x80 : 0x00);
  return box("colr", p);
}

std::vector<std::uint8_t> buildVisualSampleEntry(const MP4VideoTrack& video) {
  Bytes p;
  p.zeros(6);
  // Index of the data reference for these samples: 1 is the single "url " entry that buildDinf
  // writes.
  p.u16(1);
  p.u16(0);
  p.u16(0);
  p.zeros(12);
  p.u16(clampU16(video.width));
  p.u16(clampU16(video.height));
  p.u32(0x00480000);
  p.u32(0x00480000);
  p.u32(0);
  p.u16(1);
  p.zeros(32);
  p.u16(0x0018);
  p.u16(0xFFFF);
  // One codec test must pick both names, since "hvc1" goes with "hvcC" and "avc1" with "avcC".
  // `configRecord` is copied unchanged as the configuration box's payload.
  const bool hevc = video.codec == MP4VideoTrack::Codec::hevc;
  Bytes config;
  config.append(video.configRecord);
  p.append(box(hevc ? "hvcC" : "avcC", config));
  if (video.colorDescription) p.append(buildColorDescriptionBox(*video.colorDescription));
  return box(hevc ? "hvc1" : "avc1", p);
}

// MPEG-4 descriptor sizes, always in the four-byte form.
void expandableLength(Bytes& out, std::uint64_t n) {
  // Each byte carries seven bits, and a set top bit means that another byte follows. A length of
  // 300 is 2 * 128 + 44 and comes out as 0x80 0x80 0x82 0x2C.
  const std::uint32_t v = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kUInt32Max));
  out.u8(static_cast<std::uint8_t>(0x80 | ((v >> 21) & 0x7F)));
  out.u8(static_cast<std::uint8_t>(0x80 | ((v >> 14) & 0x7F)));
  out.u8(static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)));
  out.u8(static_cast<std::uint8_t>(v & 0x7F));
}

// The length precedes the body, so `body` must be complete before this is called.
void descriptor(Bytes& out, std::uint8_t tag, const Bytes& body) {
  out.u8(tag);
  expandableLength(out, body.data.size());
  out.append(body.data);
}

// Built from the inside out: the decoder specific data (tag 0x05, the bytes of `asc`) goes into
// the decoder configuration (0x04), which goes with the sync layer descriptor (0x06) into the
// elementary stream descriptor (0x03).
std::vector<std::uint8_t> buildEsds(const std::vector<std::uint8_t>& asc) {
  Bytes specific;
  specific.append(asc);
  Bytes decoderConfig;
  decoderConfig.u8(0x40);
  decoderConfig.u8(0x15);
  decoderConfig.u24(0);
  decoderConfig.u32(0);
  decoderConfig.u32(0);
  descriptor(decoderConfig, 0x05, specific);
  Bytes sl;
  sl.u8(0x02);
  Bytes es;
  es.u16(0);
  es.u8(0);
  descriptor(es, 0x04, decoderConfig);
  descriptor(es, 0x06, sl);
  Bytes p;
  p.fullBoxHeader(0, 0);
  descriptor(p, 0x03, es);
  return box("esds", p);
}

std::vector<std::uint8_t> buildAudioSampleEntry(const MP4AudioTrack& audio) {
  Bytes p;
  p.zeros(6);
  p.u16(1);
  p.zeros(8);
  // A count of zero or less is written as 1.
  const int channels = audio.channels <= 0 ? 1 : std::min(audio.channels, 65535);
  p.u16(static_cast<std::uint16_t>(channels));
  p.u16(16);
  p.u16(0);
  p.u16(0);
  // The field is 16.16, so the whole rate sits in the upper half and stops at 65535: 48000 becomes
  // 0xBB800000, while 96000 is written as 65535. A rate that is not finite is written as 0, before
  // any conversion to integer.
  const std::int64_t rate = std::isfinite(audio.sampleRate) ? roundedSaturated(audio.sampleRate) : 0;
  p.u32(static_cast<std::uint32_t>(clampU16(rate)) << 16);
  p.append(buildEsds(audio.audioSpecificConfig));
  return box("mp4a", p);
}

// Run-length (count, value) pairs of a per-sample value.
template <typename Value>
std::vector<std::uint8_t> runLengthTable(std::string_view type, const Layouts& samples, Value value) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const MP4SampleLayout& s : samples) {
    // Samples are compared by the value to be written, after any clamping. Durations 1001, 1001,
    // 1001, 2002 give the runs (3, 1001) and (1, 2002). With no samples the box is still written,
    // with zero entries.
    const std::uint32_t v = value(s);
    if (!runs.empty() && runs.back().second == v) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, v);
    }
  }
  Bytes p;
  p.fullBoxHeader(0, 0);
  p.u32(static_cast<std::uint32_t>(runs.size()));
  for (const auto& [count, v] : runs) {
    p.u32(count);
    p.u32(v);
  }
  return box(type, p);
}

// Callers fill this by position, so the order of the two fields matters: video passes {true,
// false}, while audio sets the second when it has `presentationFrames`.
struct StblOptions {
  bool includeCtts = false;
  bool includeAACRollGroup = false;
};

// `chunkOffset` is the position of the track's first sample from the start of the file. The
// samples must lie there back to back, in the order of `samples`, because a reader finds each one
// by adding up the sizes before it.
std::vector<std::uint8_t> buildStbl(const std::vector<std::uint8_t>& sampleEntry, const Layouts& samples,
                                    std::uint64_t chunkOffset, StblOptions options) {
  // The narrowing loses nothing for calls made through header, which refuses longer sample lists
  // first.
  const auto n = static_cast<std::uint32_t>(samples.size());
  Bytes stbl;

  Bytes stsd;
  stsd.fullBoxHeader(0, 0);
  stsd.u32(1);
  stsd.append(sampleEntry);
  stbl.append(box("stsd", stsd));

  stbl.append(runLengthTable("stts", samples, [](const MP4SampleLayout& s) { return clampU32(s.duration); }));

  // Without this table, decoding and presentation times are the same, so it is left out when every
  // offset is zero.
  if (options.includeCtts &&
      std::any_of(samples.begin(), samples.end(), [](const MP4SampleLayout& s) { return s.compositionOffset != 0; })) {
    stbl.append(runLengthTable("ctts", samples, [](const MP4SampleLayout& s) { return clampU32(s.compositionOffset); }));
  }

  std::vector<std::uint32_t> syncNumbers;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Sample numbers start at 1: sync samples at indexes 0 and 3 are listed as 1 and 4.
    if (samples[i].isSync) syncNumbers.push_back(i + 1);
  }
  // A missing "stss" means that every sample is a sync sample. A track with none must therefore
  // still get the box, with an empty list.
  if (syncNumbers.size() != n) {
    Bytes stss;
    stss.fullBoxHeader(0, 0);
    stss.u32(static_cast<std::uint32_t>(syncNumbers.size()));
    for (std::uint32_t number : syncNumbers) stss.u32(number);
    stbl.append(box("stss", stss));
  }

  // Tells a reader that starts at a given sample to decode the one before it first, since AAC
  // output depends on the previous packet. "sgpd" holds one two-byte description, a roll distance
  // of -1, and "sbgp" assigns all `n` samples to it.
  if (options.includeAACRollGroup && n >= 1) {
    Bytes sgpd;
    sgpd.fullBoxHeader(1, 0);
    sgpd.fourcc("roll");
    sgpd.u32(2);
    sgpd.u32(1);
    sgpd.u16(static_cast<std::uint16_t>(-1));
    stbl.append(box("sgpd", sgpd));
    Bytes sbgp;
    sbgp.fullBoxHeader(0, 0);
    sbgp.fourcc("roll");
    sbgp.u32(1);
    sbgp.u32(n);
    sbgp.u32(1);
    stbl.append(box("sbgp", sbgp));
  }

  // A single run: from chunk 1 on, each chunk holds `n` samples and uses sample description 1.
  Bytes stsc;
  stsc.fullBoxHeader(0, 0);
  stsc.u32(1);
  stsc.u32(1);
  stsc.u32(n);
  stsc.u32(1);
  stbl.append(box("stsc", stsc));

  Bytes stsz;
  stsz.fullBoxHeader(0, 0);
  // Zero in the common size field announces that a size for each sample follows.
  stsz.u32(0);
  stsz.u32(n);
  for (const MP4SampleLayout& s : samples) stsz.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(s.size, kUInt32Max)));
  stbl.append(box("stsz", stsz));

  Bytes co64;
  co64.fullBoxHeader(0, 0);
  co64.u32(1);
  co64.u64(chunkOffset);
  stbl.append(box("co64", co64));

  return box("stbl", stbl);
}

// Converts the summed durations from the track's timescale to the movie's: 180000 ticks at 90000
// become 96000 at 48000. A timescale of zero or less returns the sum unscaled, which avoids
// dividing by zero.
std::int64_t videoTrackDuration(const MP4VideoTrack& video, const Layouts& samples, std::int32_t movieTimescale) {
  const std::int64_t media = sumDurations(samples);
  if (video.timescale <= 0) return media;
  return roundedSaturated(static_cast<double>(media) * movieTimescale / video.timescale);
}

std::vector<std::uint8_t> buildVideoTrak(const MP4VideoTrack& video, const Layouts& samples, const Matrix& m,
                                         std::int32_t movieTimescale, std::uint64_t chunkOffset) {
  const std::int64_t trackDuration = videoTrackDuration(video, samples, movieTimescale);
  const auto tkhd = buildTkhd(1, trackDuration, false, m, video.width, video.height);
  std::vector<std::uint8_t> edts;
  // A single edit starts presentation at `editMediaTime` instead of media time zero. The duration
  // is in movie units, the start in the video's own.
  if (video.editMediaTime > 0) edts = buildElst({{trackDuration, video.editMediaTime}});
  const auto mdhd = buildMdhd(video.timescale, sumDurations(samples));
  const auto hdlr = buildHdlr("vide", "Tamrin Video");
  const auto vmhd = buildVmhd();
  const auto dinf = buildDinf();
  const auto stbl = buildStbl(buildVisualSampleEntry(video), samples, chunkOffset, {true, false});
  const auto minf = container("minf", {&vmhd, &dinf, &stbl});
  const auto mdia = container("mdia", {&mdhd, &hdlr, &minf});
  return container("trak", {&tkhd, edts.empty() ? nullptr : &edts, &mdia});
}

std::vector<std::uint8_t> buildAudioTrak(const MP4AudioTrack& audio, const Layouts& samples,
                                         std::int32_t movieTimescale, std::uint64_t chunkOffset) {
  // The plan supplies both the "tkhd" duration and the edit list, so the two agree. An empty list
  // means that no "edts" box is written.
  const AudioEditPlan plan = MP4Muxer::audioEditPlan(audio, samples, movieTimescale);
  const auto tkhd = buildTkhd(2, plan.trackDuration, true, identityMatrix, 0, 0);
  std::vector<std::uint8_t> edts;
  if (!plan.edits.empty()) edts = buildElst(plan.edits);
  const auto mdhd = buildMdhd(audio.timescale, sumDurations(samples));
  const auto hdlr = buildHdlr("soun", "Tamrin Audio");
  const auto smhd = buildSmhd();
  const auto dinf = buildDinf();
  const auto stbl = buildStbl(buildAudioSampleEntry(audio), samples, chunkOffset,
                              {false, audio.presentationFrames.has_value()});
  const auto minf = container("minf", {&smhd, &dinf, &stbl});
  const auto mdia = container("mdia", {&mdhd, &hdlr, &minf});
  return container("trak", {&tkhd, edts.empty() ? nullptr : &edts, &mdia});
}

std::uint64_t payloadBytes(const Layouts& samples) {
  std::uint64_t total = 0;
  for (const MP4SampleLayout& s : samples) total += s.size;
  return total;
}

}  // namespace

namespace MP4Muxer {

std::optional<std::int64_t> checkedScaleNonnegative(std::int64_t value, std::int32_t from, std::int32_t to) {
  if (value < 0 || from < 1 || to < 1) return std::nullopt;
  // Reducing the ratio and splitting off the quotient avoids the full product, which could
  // overflow although the result fits. For 1024 from 44100 to 48000 the ratio is 160/147: 1024 is
  // 6 * 147 + 142, giving 960 + (142 * 160 + 73) / 147 = 960 + 155 = 1115. Adding `l / 2` rounds
  // to the nearest tick.
  const std::int64_t g = std::gcd(from, to);
  const std::int64_t l = from / g;
  const std::int64_t o = to / g;
  const std::int64_t q = value / l;
  const std::int64_t r = value - q * l;
  std::int64_t whole;
  if (__builtin_mul_overflow(q, o, &whole)) return std::nullopt;
  const std::int64_t fraction = (r * o + l / 2) / l;
  std::int64_t result;
  if (__builtin_add_overflow(whole, fraction, &result)) return std::nullopt;
  return result;
}

// The exact result is used when there is one. Otherwise a `from` below 1 returns the value
// unscaled, and the remaining cases go through double, which may lose low digits but saturates
// instead of wrapping.
std::int64_t exactScaleNonnegativeOrSaturated(std::int64_t value, std::int32_t from, std::int32_t to) {
  if (auto checked = checkedScaleNonnegative(value, from, to)) return *checked;
  if (from < 1) return value;
  return roundedSaturated(static_cast<double>(value) * to / from);
}

bool audioTrackIsValid(const MP4AudioTrack& track, std::int32_t movieTimescale) {
  return audioTrackIsValid(track, layoutOf(track.samples), movieTimescale);
}

AudioEditPlan audioEditPlan(const MP4AudioTrack& track, std::int32_t movieTimescale) {
  return audioEditPlan(track, layoutOf(track.samples), movieTimescale);
}

// Records only the size of each payload, so sample data is not copied.
std::vector<MP4SampleLayout> layoutOf(const std::vector<MP4Sample>& samples) {
  std::vector<MP4SampleLayout> layouts;
  layouts.reserve(samples.size());
  for (const MP4Sample& s : samples) layouts.push_back({s.data.size(), s.duration, s.compositionOffset, s.isSync});
  return layouts;
}

// Refuses the inputs that audioEditPlan would clamp or saturate, following the same steps with
// checked arithmetic. A change to one of the two usually needs the matching change in the other.
bool audioTrackIsValid(const MP4AudioTrack& track, const Layouts& samples, std::int32_t movieTimescale) {
  if (track.audioSpecificConfig.empty()) return false;
  if (!std::isfinite(track.sampleRate) || track.sampleRate <= 0) return false;
  if (track.channels < 1 || track.channels > 65535) return false;
  if (track.timescale < 1 || track.sourceTimescale < 1 || movieTimescale < 1) return false;
  if (samples.empty()) return false;
  for (const MP4SampleLayout& s : samples) {
    if (s.size == 0 || s.duration <= 0) return false;
  }
  using Contract = MP4AudioTrack::PresentationContract;
  // A re-encoded track must state its presented range, and its configuration must agree with the
  // layout that its channel count maps to.
  if (track.presentationContract == Contract::reencoded) {
    if (!track.presentationFrames) return false;
    const auto layout = aacproduct::product(track.channels);
    if (!layout) return false;
    if (!CoreAudioAACLProductContract::outputASCAgrees(track.audioSpecificConfig, *layout)) return false;
  }

  const std::int64_t total = sumDurations(samples);
  std::int64_t presented = 0;
  std::int64_t priming = 0;
  if (!track.presentationFrames) {
    // Without a presented range the whole track is played, so only a legacy track with no priming
    // qualifies.
    if (track.presentationContract != Contract::legacy || track.primingFrames != 0 || total < 1) return false;
    presented = total;
  } else {
    if (track.presentationContract == Contract::legacy && track.channels > 2) return false;
    const std::int64_t p = *track.presentationFrames;
    if (track.primingFrames < 0 || p < 1) return false;
    std::int64_t end;
    // Priming and presented frames must both lie within the samples; what remains is trailing
    // padding. Ten packets of 1024 hold 10240 frames, so priming 2112 with 8000 presented fits
    // (10112), while 8200 does not (10312).
    if (__builtin_add_overflow(track.primingFrames, p, &end) || end > total) return false;
    presented = p;
    priming = track.primingFrames;
  }

  const auto length = checkedScaleNonnegative(presented, track.timescale, movieTimescale);
  // Audio so short that it rounds to zero movie ticks would give an edit of no length, so it is
  // refused.
  if (!length || *length < 1) return false;

  if (track.avOffsetTicks >= 0) {
    const auto offset = checkedScaleNonnegative(track.avOffsetTicks, track.sourceTimescale, movieTimescale);
    std::int64_t sum;
    return offset && !__builtin_add_overflow(*length, *offset, &sum);
  }
  // The smallest 64-bit value has no positive counterpart, so this test must come before the
  // negation below.
  if (track.avOffsetTicks == kInt64Min) return false;
  // Audio that would start before the movie loses its beginning instead. The cut is counted in the
  // audio's own timescale, because it moves the start within the media, and it must leave some
  // frames to present.
  const auto cut = checkedScaleNonnegative(-track.avOffsetTicks, track.sourceTimescale, track.timescale);
  if (!cut || *cut >= presented) return false;
  std::int64_t start;
  if (__builtin_add_overflow(priming, *cut, &start)) return false;
  const auto remaining = checkedScaleNonnegative(presented - *cut, track.timescale, movieTimescale);
  return remaining && *remaining > 0;
}

// Gives a plan even for values that audioTrackIsValid refuses, by clamping: priming stops at the
// total, and presented frames at what is left after priming.
AudioEditPlan audioEditPlan(const MP4AudioTrack& track, const Layouts& samples, std::int32_t movieTimescale) {
  const std::int64_t total = std::max<std::int64_t>(sumDurations(samples), 0);
  const std::int64_t priming = std::min(total, std::max<std::int64_t>(track.primingFrames, 0));
  const std::int64_t wanted = std::max<std::int64_t>(track.presentationFrames.value_or(total), 0);
  const std::int64_t presented = std::min(std::max<std::int64_t>(total - priming, 0), wanted);
  const auto scale = [](std::int64_t v, std::int32_t from, std::int32_t to) {
    return exactScaleNonnegativeOrSaturated(v, from, to);
  };
  const std::int64_t length = scale(presented, track.timescale, movieTimescale);

  AudioEditPlan plan;
  // With no offset, priming or presented range, playing the media from zero is already right, so
  // only the duration is set.
  if (track.avOffsetTicks == 0 && track.primingFrames == 0 && !track.presentationFrames) {
    plan.trackDuration = length;
    return plan;
  }
  if (presented == 0) return plan;

  if (track.avOffsetTicks >= 0) {
    const std::int64_t offset = scale(track.avOffsetTicks, track.sourceTimescale, movieTimescale);
    // A positive offset delays the audio with an empty edit before the real one. An offset of 20
    // at source timescale 1000 is 960 ticks in a 48000 movie, giving {960, -1} and then {length,
    // priming}. An offset that rounds to zero adds no entry.
    if (offset >= 1) plan.edits.push_back({offset, -1});
    plan.edits.push_back({length, priming});
    plan.trackDuration = saturatingAdd(length, offset);
    return plan;
  }
  const std::int64_t lead = track.avOffsetTicks == kInt64Min ? kInt64Max : -track.avOffsetTicks;
  // A negative offset drops frames after the priming. With -20 at source timescale 1000, audio and
  // movie at 48000, priming 2112 and 96000 presented, the cut is 960: the edit lasts 95040 and
  // starts at 3072.
  const std::int64_t cut = std::min(presented, scale(lead, track.sourceTimescale, track.timescale));
  if (presented - cut < 1) return plan;
  const std::int64_t segment = scale(presented - cut, track.timescale, movieTimescale);
  plan.edits.push_back({segment, saturatingAdd(priming, cut)});
  plan.trackDuration = segment;
  return plan;
}

std::int32_t movieTimescale(const MP4VideoTrack& video, const std::optional<MP4AudioTrack>& audio) {
  // Taking the audio's timescale lets the edit length state the presented frame count exactly; in
  // the video's timescale it could be rounded.
  if (audio && audio->presentationFrames && audio->timescale >= 1) return audio->timescale;
  return video.timescale;
}

// Returns the bytes up to the first sample; the caller must append the video payload and then the
// audio payload, in sample order. Nothing is returned when the audio is invalid, a sample list is
// too long or the rotation cannot be expressed.
std::optional<std::vector<std::uint8_t>> header(const MP4VideoTrack& video, const Layouts& videoSamples,
                                                const std::optional<MP4AudioTrack>& audio, const Layouts& audioSamples) {
  const std::int32_t timescale = movieTimescale(video, audio);
  if (audio && !audioTrackIsValid(*audio, audioSamples, timescale)) return std::nullopt;
  // Tables are counted in 32 bits; a rotation must be expressible.
  if (videoSamples.size() > kUInt32Max || (audio && audioSamples.size() > kUInt32Max)) return std::nullopt;
  const auto m = rotationMatrix(video.rotationDegrees, video.width, video.height);
  if (!m) return std::nullopt;

  const std::uint64_t videoBytes = payloadBytes(videoSamples);
  const std::uint64_t audioBytes = audio ? payloadBytes(audioSamples) : 0;

  const std::int64_t videoDuration = videoTrackDuration(video, videoSamples, timescale);
  // The movie lasts as long as its longer track, both measured in the movie timescale and with the
  // audio's delay or cut included.
  const std::int64_t movieDuration =
      audio ? std::max(videoDuration, audioEditPlan(*audio, audioSamples, timescale).trackDuration)
            : std::max<std::int64_t>(videoDuration, 0);

  const auto buildMoov = [&](std::uint64_t videoOffset, std::uint64_t audioOffset) {
    const auto mvhd = buildMvhd(timescale, movieDuration, audio ? 3 : 2);
    const auto videoTrak = buildVideoTrak(video, videoSamples, *m, timescale, videoOffset);
    std::vector<std::uint8_t> audioTrak;
    if (audio) audioTrak = buildAudioTrak(*audio, audioSamples, timescale, audioOffset);
    return container("moov", {&mvhd, &videoTrak, audio ? &audioTrak : nullptr});
  };

  // The "moov" is built twice: once to learn its size (every chunk offset is a 64-bit field, so
  // the real offsets do not change it), then with the offsets.
  const auto ftyp = buildFtyp();
  const std::size_t moovSize = buildMoov(0, 0).size();
  Bytes mdatHeader;
  boxHeader(mdatHeader, "mdat", videoBytes + audioBytes);
  // The "mdat" header is measured, not assumed, because it grows from 8 to 16 bytes for a large
  // payload. With 28 bytes of "ftyp", a "moov" of 1000 and a short header, video starts at 1036;
  // after 5000 bytes of video, audio starts at 6036.
  const std::uint64_t videoOffset = ftyp.size() + moovSize + mdatHeader.data.size();
  const auto moov = buildMoov(videoOffset, videoOffset + videoBytes);

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(videoOffset));
  out.insert(out.end(), ftyp.begin(), ftyp.end());
  out.insert(out.end(), moov.begin(), moov.end());
  out.insert(out.end(), mdatHeader.data.begin(), mdatHeader.data.end());
  return out;
}

// Builds the whole file in memory. An empty result means that header refused the tracks.
std::vector<std::uint8_t> write(const MP4VideoTrack& video, const std::optional<MP4AudioTrack>& audio) {
  const Layouts videoSamples = layoutOf(video.samples);
  const Layouts audioSamples = audio ? layoutOf(audio->samples) : Layouts{};
  auto head = header(video, videoSamples, audio, audioSamples);
  if (!head) return {};
  std::vector<std::uint8_t> file = std::move(*head);
  // Reserving the final size up front spares repeated reallocation while the samples are appended.
  file.reserve(static_cast<std::size_t>(file.size() + payloadBytes(videoSamples) + payloadBytes(audioSamples)));
  // Video goes first, then audio, as the chunk offsets in the header assume.
  for (const MP4Sample& s : video.samples) file.insert(file.end(), s.data.begin(), s.data.end());
  if (audio) {
    for (const MP4Sample& s : audio->samples) file.insert(file.end(), s.data.begin(), s.data.end());
  }
  return file;
}

}  // namespace MP4Muxer

}  // namespace tamrin
