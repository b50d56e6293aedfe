/*
 * Finds the colour range and colour codes that an H.264 or H.265 sequence parameter set signals,
 * and weighs the range against the container's. The NAL header is checked, escape bytes are
 * removed, and the set is walked bit by bit up to its VUI, since the fields before it vary in
 * length and one misread shifts all that follow. A failed read throws Malformed, which the common
 * walk turns into a malformed result. Results of several sets merge only if they agree.
 */
#include "Engine/Remux/CodecVUI.h"

#include <algorithm>

namespace tamrin {
namespace {

constexpr std::size_t kMaxParameterSetBytes = 1048576;

// Bits of one RBSP, most significant first. Every read either succeeds whole or leaves the
// reader where it was.
class CodecBitReader {
 public:
  explicit CodecBitReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Zero bits is a valid request and yields 0, which readUE needs for its shortest code.
  std::optional<std::uint64_t> read(int n) {
    if (n < 0 || n > 64) return std::nullopt;
    if (static_cast<std::uint64_t>(n) > bitsLeft()) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint8_t byte = bytes_[offset_ >> 3];
      value = (value << 1) | ((byte >> (7 - (offset_ & 7))) & 1u);
      ++offset_;
    }
    return value;
  }
  // Goes in steps of 64 because read takes no more. Running out part-way leaves the earlier steps
  // consumed.
  bool skip(std::int64_t n) {
    if (n < 0) return false;
    while (n > 64) {
      if (!read(64)) return false;
      n -= 64;
    }
    return read(static_cast<int>(n)).has_value();
  }
  // Unsigned exp-Golomb: z zeros, a one, then z more bits. 00101 has z = 2 and rest 01, so (4 - 1)
  // + 1 = 4. A run of 32 zeros is refused, which keeps values below 2^32 - 1.
  std::optional<std::uint64_t> readUE() {
    int zeros = 0;
    for (;;) {
      const auto bit = read(1);
      if (!bit) return std::nullopt;
      if (*bit == 1) break;
      if (++zeros == 32) return std::nullopt;
    }
    const auto rest = read(zeros);
    if (!rest) return std::nullopt;
    return ((std::uint64_t{1} << zeros) - 1) + *rest;
  }
  // A signed exp-Golomb code, as its value.
  std::optional<std::int64_t> readSE() {
    const auto k = readUE();
    if (!k) return std::nullopt;
    // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
    const auto magnitude = static_cast<std::int64_t>((*k + 1) / 2);
    return (*k & 1) ? magnitude : -magnitude;
  }

 private:
  std::uint64_t bitsLeft() const { return bytes_.size() * 8 - offset_; }
  std::vector<std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
};

// Thrown inside a walk for any read that fails; the walk's result is then malformed.
struct Malformed {};

// Turns each failed read into an exception, so that the walks can read field after field without
// testing.
struct Bits {
  CodecBitReader& r;
  std::uint64_t u(int n) {
    const auto v = r.read(n);
    if (!v) throw Malformed{};
    return *v;
  }
  bool flag() { return u(1) != 0; }
  void skip(std::int64_t n) {
    if (!r.skip(n)) throw Malformed{};
  }
  std::uint64_t ue() {
    const auto v = r.readUE();
    if (!v) throw Malformed{};
    return *v;
  }
  std::int64_t se() {
    const auto v = r.readSE();
    if (!v) throw Malformed{};
    return *v;
  }
  std::uint64_t ueAtMost(std::uint64_t limit) {
    const auto v = ue();
    if (v > limit) throw Malformed{};
    return v;
  }
};

// Reading stops after the colour codes, as nothing later in the VUI is used. A VUI without the
// video signal fields is still signalled, only empty; unsignalled means the set has no VUI.
CodecVUIParseResult parseVUI(Bits& b) {
  if (b.flag() && b.u(8) == 255) b.skip(32);  // aspect ratio, extended SAR
  if (b.flag()) b.skip(1);                     // overscan
  if (!b.flag()) return CodecVUIParseResult::signalled({});
  b.skip(3);  // video_format
  CodecVUI vui;
  vui.fullRange = b.flag();
  if (!b.flag()) return CodecVUIParseResult::signalled(vui);
  vui.colourPrimaries = static_cast<std::uint8_t>(b.u(8));
  vui.transferCharacteristics = static_cast<std::uint8_t>(b.u(8));
  vui.matrixCoefficients = static_cast<std::uint8_t>(b.u(8));
  return CodecVUIParseResult::signalled(vui);
}

// Sets with these profile_idc values carry the chroma format, bit depths and scaling lists.
// Missing one here would make walkAVC read those bits as later fields.
bool isHighProfile(std::uint64_t profile) {
  switch (profile) {
    case 44: case 83: case 86: case 100: case 110: case 118: case 122:
    case 128: case 134: case 135: case 138: case 139: case 244: return true;
    default: return false;
  }
}

CodecVUIParseResult walkAVC(Bits& b) {
  const std::uint64_t profile = b.u(8);
  b.skip(16);  // constraint flags, level_idc
  b.ue();      // seq_parameter_set_id
  if (isHighProfile(profile)) {
    const std::uint64_t chroma = b.ueAtMost(3);
    if (chroma == 3) b.skip(1);
    b.ue();
    b.ue();
    b.skip(1);
    if (b.flag()) {
      const int lists = chroma == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (!b.flag()) continue;
        const int entries = i < 6 ? 16 : 64;
        std::int64_t last = 8;
        std::int64_t next = 8;
        for (int j = 0; j < entries; ++j) {
          // A delta is in the stream only until next becomes 0; from last = 8, a delta of -8 ends
          // the list and the loop just counts out. The second modulo keeps the result within 0 to
          // 255 for large negative deltas: -300 gives -36, then 220.
          if (next != 0) next = (((last + b.se() + 256) % 256) + 256) % 256;
          if (next != 0) last = next;
        }
      }
    }
  }
  b.ue();  // log2_max_frame_num_minus4
  const std::uint64_t pocType = b.ueAtMost(2);
  if (pocType == 0) {
    b.ue();
  } else if (pocType == 1) {
    b.skip(1);
    b.se();
    b.se();
    const std::uint64_t cycle = b.ueAtMost(256);
    for (std::uint64_t i = 0; i < cycle; ++i) b.se();
  }
  b.ue();       // max_num_ref_frames
  b.skip(1);    // gaps_in_frame_num_value_allowed_flag
  b.ue();       // pic_width_in_mbs_minus1
  b.ue();       // pic_height_in_map_units_minus1
  if (!b.flag()) b.skip(1);  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
  b.skip(1);    // direct_8x8_inference_flag
  if (b.flag()) {
    for (int i = 0; i < 4; ++i) b.ue();
  }
  if (!b.flag()) return CodecVUIParseResult::unsignalled();
  return parseVUI(b);
}

// The first 96 bits are the general profile (88) and level (8). The caller must keep
// maxSubLayersMinus1 at 6 or less, for the arrays and for the subtraction below.
void skipHEVCProfileTierLevel(Bits& b, std::uint64_t maxSubLayersMinus1) {
  b.skip(96);
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (std::uint64_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = b.flag();
    levelPresent[i] = b.flag();
  }
  // The pairs of flags are padded up to eight: after 2 real pairs, 6 more or 12 bits follow.
  if (maxSubLayersMinus1 > 0) b.skip(2 * static_cast<std::int64_t>(8 - maxSubLayersMinus1));
  for (std::uint64_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) b.skip(88);
    if (levelPresent[i]) b.skip(8);
  }
}

void skipHEVCScalingListData(Bits& b) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    const int matrices = sizeId == 3 ? 2 : 6;
    for (int m = 0; m < matrices; ++m) {
      if (!b.flag()) {
        b.ue();
        continue;
      }
      // There are 16 coefficients for 4x4 matrices and 64 for the larger ones; from 16x16 up a DC
      // value comes first.
      const int coefficients = std::min(64, 16 << (2 * sizeId));
      if (sizeId > 1) b.se();
      for (int i = 0; i < coefficients; ++i) b.se();
    }
  }
}

// The short-term reference picture sets. An inter-predicted set has one entry for each entry of
// its reference set plus one, and keeps those that are used or flagged use_delta.
void skipHEVCShortTermRPS(Bits& b, std::uint64_t count) {
  std::vector<std::uint64_t> deltas;
  deltas.reserve(count);
  for (std::uint64_t idx = 0; idx < count; ++idx) {
    // The first set has nothing to predict from and so carries no flag.
    const bool interPredicted = idx != 0 && b.flag();
    if (interPredicted) {
      b.skip(1);  // delta_rps_sign
      b.ue();     // abs_delta_rps_minus1
      const std::uint64_t reference = deltas.back();
      if (reference > 256) throw Malformed{};
      std::uint64_t kept = 0;
      for (std::uint64_t j = 0; j <= reference; ++j) {
        const bool used = b.flag();
        // use_delta_flag is present only when the entry is not used. A reference of 2 entries
        // takes 3 rounds; used, unused with flag 1 and unused with flag 0 keep 2.
        const bool useDelta = used || b.flag();
        if (useDelta) ++kept;
      }
      deltas.push_back(kept);
    } else {
      const std::uint64_t negative = b.ueAtMost(256);
      const std::uint64_t positive = b.ueAtMost(256);
      for (std::uint64_t i = 0; i < negative + positive; ++i) {
        b.ue();
        b.skip(1);
      }
      deltas.push_back(negative + positive);
    }
  }
}

CodecVUIParseResult walkHEVC(Bits& b) {
  b.skip(4);  // sps_video_parameter_set_id
  const std::uint64_t maxSubLayersMinus1 = b.u(3);
  if (maxSubLayersMinus1 > 6) throw Malformed{};
  b.skip(1);
  skipHEVCProfileTierLevel(b, maxSubLayersMinus1);
  b.ue();  // sps_seq_parameter_set_id
  if (b.ueAtMost(3) == 3) b.skip(1);
  b.ue();
  b.ue();
  if (b.flag()) {
    for (int i = 0; i < 4; ++i) b.ue();
  }
  b.ue();
  b.ue();
  const std::uint64_t log2MaxPocLsbMinus4 = b.ueAtMost(28);
  const bool orderingInfo = b.flag();
  // Without per-layer information a single triple covers all sub-layers: for maxSubLayersMinus1 =
  // 2 the loop runs once instead of three times.
  for (std::uint64_t i = orderingInfo ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    b.ue();
    b.ue();
    b.ue();
  }
  for (int i = 0; i < 6; ++i) b.ue();
  // The second flag is in the stream only if the first is set; when it is 0, no list data follows.
  if (b.flag() && b.flag()) skipHEVCScalingListData(b);
  b.skip(1);  // amp_enabled_flag
  b.skip(1);  // sample_adaptive_offset_enabled_flag
  if (b.flag()) {  // pcm_enabled_flag
    b.skip(8);
    b.ue();
    b.ue();
    b.skip(1);
  }
  skipHEVCShortTermRPS(b, b.ueAtMost(256));
  if (b.flag()) {
    const std::uint64_t longTerm = b.ueAtMost(256);
    // Each entry is an order count of log2MaxPocLsbMinus4 + 4 bits and a flag, so a value of 4
    // gives 9 bits.
    for (std::uint64_t i = 0; i < longTerm; ++i) b.skip(static_cast<std::int64_t>(log2MaxPocLsbMinus4) + 4 + 1);
  }
  b.skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  if (!b.flag()) return CodecVUIParseResult::unsignalled();
  return parseVUI(b);
}

// Owns the unescaped payload for the length of the walk, as Bits only refers to the reader.
template <class Walk>
CodecVUIParseResult walk(std::span<const std::uint8_t> nal, std::size_t headerBytes, Walk&& w) {
  auto payload = CodecVUIParser::rbsp(nal, headerBytes);
  if (!payload) return CodecVUIParseResult::malformed();
  CodecBitReader reader(std::move(*payload));
  Bits bits{reader};
  try {
    return w(bits);
  } catch (const Malformed&) {
    return CodecVUIParseResult::malformed();
  }
}

}  // namespace

namespace CodecVUIParser {

// Drops the 03 that follows two zeros: 00 00 03 01 becomes 00 00 01. The count stops at 2 and
// restarts after a dropped byte, so 00 00 03 00 00 03 loses both. A NAL unit with nothing after
// its header gives nullopt.
std::optional<std::vector<std::uint8_t>> rbsp(std::span<const std::uint8_t> nal, std::size_t headerBytes) {
  if (headerBytes >= nal.size() || nal.size() > kMaxParameterSetBytes) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(nal.size() - headerBytes);
  int zeros = 0;
  for (std::size_t i = headerBytes; i < nal.size(); ++i) {
    const std::uint8_t byte = nal[i];
    if (byte == 0x03 && zeros == 2) {
      zeros = 0;
      continue;
    }
    out.push_back(byte);
    zeros = byte == 0 ? std::min(zeros + 1, 2) : 0;
  }
  return out;
}

CodecVUIParseResult avc(std::optional<std::span<const std::uint8_t>> sps) {
  if (!sps) return CodecVUIParseResult::unsignalled();
  // The mask leaves out nal_ref_idc: 0x67 & 0x9F is 7, an SPS.
  if (sps->size() < 4 || ((*sps)[0] & 0x9F) != 7) return CodecVUIParseResult::malformed();
  return walk(*sps, 1, walkAVC);
}

CodecVUIParseResult hevc(std::optional<std::span<const std::uint8_t>> sps) {
  if (!sps) return CodecVUIParseResult::unsignalled();
  // The NAL type sits one bit up, so an SPS (33) shows as 0x42. The second byte's low three bits
  // are the temporal id plus one and cannot be 0.
  if (sps->size() < 3 || ((*sps)[0] & 0xFE) != 0x42 || ((*sps)[1] & 0x07) == 0) {
    return CodecVUIParseResult::malformed();
  }
  return walk(*sps, 2, walkHEVC);
}

// Any doubt spoils the whole: an empty list, one malformed set, a mix of signalled and
// unsignalled, or differing VUI contents all give malformed.
CodecVUIParseResult aggregate(const std::vector<CodecVUIParseResult>& results) {
  using Case = CodecVUIParseResult::Case;
  if (results.empty()) return CodecVUIParseResult::malformed();
  bool anySignalled = false;
  bool anyUnsignalled = false;
  for (const auto& result : results) {
    if (result.kind == Case::malformed) return CodecVUIParseResult::malformed();
    (result.kind == Case::signalled ? anySignalled : anyUnsignalled) = true;
  }
  if (!anySignalled) return CodecVUIParseResult::unsignalled();
  if (anyUnsignalled) return CodecVUIParseResult::malformed();
  for (const auto& result : results) {
    if (!(result.vui == results.front().vui)) return CodecVUIParseResult::malformed();
  }
  return results.front();
}

}  // namespace CodecVUIParser

namespace CodecRangeClassifier {

VideoRangeClassification classify(std::optional<std::int64_t> containerRange, const CodecVUIParseResult& codec) {
  using C = VideoRangeClassification;
  using Case = CodecVUIParseResult::Case;
  // The codec's evidence: limited, full, signalled without a flag, unsignalled, malformed.
  enum class Evidence { limited, full, flagAbsent, unsignalled, malformed };
  Evidence evidence = Evidence::unsignalled;
  if (codec.kind == Case::malformed) {
    evidence = Evidence::malformed;
  } else if (codec.kind == Case::signalled) {
    evidence = !codec.vui.fullRange ? Evidence::flagAbsent : (*codec.vui.fullRange ? Evidence::full : Evidence::limited);
  }
  // Matroska's range is 0 for unspecified, 1 for broadcast (limited) and 2 for full. A missing
  // value counts as 0, where the codec alone decides.
  const std::int64_t container = containerRange.value_or(0);
  if (container == 0) {
    switch (evidence) {
      case Evidence::limited: return C::limited;
      case Evidence::full: return C::full;
      case Evidence::malformed: return C::undetermined;
      default: return C::unsignalled;
    }
  }
  if (container == 1) {
    switch (evidence) {
      case Evidence::full: return C::contradictory;
      case Evidence::malformed: return C::undetermined;
      default: return C::limited;
    }
  }
  // Only limited evidence contradicts a full container; malformed evidence, undetermined above,
  // leaves it full here.
  if (container == 2) return evidence == Evidence::limited ? C::contradictory : C::full;
  return C::contradictory;
}

VideoRangeClassification classify(std::optional<std::int64_t> containerRange, std::optional<bool> codecFullRange) {
  if (!codecFullRange) return classify(containerRange, CodecVUIParseResult::unsignalled());
  CodecVUI vui;
  vui.fullRange = codecFullRange;
  return classify(containerRange, CodecVUIParseResult::signalled(vui));
}

}  // namespace CodecRangeClassifier

}  // namespace tamrin
