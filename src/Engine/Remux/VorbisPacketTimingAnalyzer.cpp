/*
 * Works out how many PCM frames each Vorbis packet stands for without decoding audio. The
 * constructor checks the setup header and walks it bit by bit, since the mode list that tells
 * short blocks from long ones sits at its very end and can be reached only by parsing what comes
 * before. Later calls read just the first bits of each packet, look the mode up in that list and
 * combine neighbouring block sizes. Errors are thrown as one type holding a kind and its numbers;
 * running out of bits is signalled internally and translated by the caller. The analyzer is not
 * changed after construction.
 */
#include "Engine/Remux/VorbisPacketTimingAnalyzer.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tamrin {

namespace {

using E = VorbisPacketTimingError;
using K = E::Kind;

// These spellings become part of the error text. There is no default case, so a compiler can warn
// when a new kind lacks a name.
const char* kindName(K kind) {
  switch (kind) {
    case K::setupHeaderTooLarge: return "setupHeaderTooLarge";
    case K::invalidChannelCount: return "invalidChannelCount";
    case K::invalidBlockSizes: return "invalidBlockSizes";
    case K::truncatedSetup: return "truncatedSetup";
    case K::invalidCodebook: return "invalidCodebook";
    case K::invalidTimeTransform: return "invalidTimeTransform";
    case K::invalidFloor: return "invalidFloor";
    case K::invalidResidue: return "invalidResidue";
    case K::invalidMapping: return "invalidMapping";
    case K::invalidMode: return "invalidMode";
    case K::invalidSetupPadding: return "invalidSetupPadding";
    case K::emptyAudioPacket: return "emptyAudioPacket";
    case K::nonAudioPacket: return "nonAudioPacket";
    case K::truncatedAudioPacket: return "truncatedAudioPacket";
    case K::invalidAudioMode: return "invalidAudioMode";
    case K::inconsistentPreviousWindowFlag: return "inconsistentPreviousWindowFlag";
    case K::inconsistentNextWindowFlag: return "inconsistentNextWindowFlag";
    case K::pcmFrameCountOverflow: return "pcmFrameCountOverflow";
    case K::invalidSetupHeader: return "invalidSetupHeader";
    case K::invalidSetupFraming: return "invalidSetupFraming";
  }
  return "unknown";
}

// A read past the end; the walk turns it into the caller's own truncation case.
struct VorbisBitReaderError {
  // The position at which the failed read began, not the end of the data.
  std::int64_t bitOffset;
};

// Vorbis I packing: bit i of a value is bit ((offset + i) mod 8) of byte (offset + i) / 8,
// counted from the least significant bit.
class VorbisBitReader {
 public:
  // The offset is in bits, so parsing can begin past a prefix that was already checked.
  explicit VorbisBitReader(std::span<const std::uint8_t> bytes, std::int64_t offset = 0)
      : bytes_(bytes), offset_(offset) {}

  // Returns up to 32 bits. From the byte 0b10110100, read(3) gives 4 and a following read(2) gives
  // 2. A failed read consumes nothing.
  std::uint32_t read(int n) {
    // Zero-width fields do occur, for instance the mode number when there is a single mode. They
    // must succeed even at the end of the data.
    if (n == 0) return 0;
    if (n < 0 || n > 32 || remaining() < n) throw VorbisBitReaderError{offset_};
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      const std::int64_t bit = offset_ + i;
      value |= static_cast<std::uint32_t>((bytes_[static_cast<std::size_t>(bit >> 3)] >> (bit & 7)) & 1u) << i;
    }
    offset_ += n;
    return value;
  }
  bool flag() { return read(1) != 0; }
  void skip(std::uint64_t n) {
    // Compared as unsigned before the cast, so a huge count cannot turn negative and move the
    // reader backwards.
    if (n > static_cast<std::uint64_t>(remaining())) throw VorbisBitReaderError{offset_};
    offset_ += static_cast<std::int64_t>(n);
  }
  std::int64_t remaining() const { return static_cast<std::int64_t>(bytes_.size()) * 8 - offset_; }
  std::int64_t offset() const { return offset_; }
  bool restAreZero() const {
    // Works on a copy, so the reader's own position is unchanged.
    VorbisBitReader copy = *this;
    while (copy.remaining() > 0) {
      if (copy.read(1)) return false;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::int64_t offset_;
};

// The number of bits needed to write x: 0 gives 0, 1 gives 1, 7 gives 3 and 8 gives 4.
int ilog(std::uint64_t x) {
  int bits = 0;
  while (x) {
    ++bits;
    x >>= 1;
  }
  return bits;
}

// Clearing the lowest set bit leaves zero only for a power of two.
bool isPowerOfTwoBlock(int size) { return size >= 64 && size <= 8192 && (size & (size - 1)) == 0; }

// base^exponent when it is at most limit; nothing when it is larger.
std::optional<std::uint64_t> boundedPower(std::uint64_t base, std::uint64_t exponent, std::uint64_t limit) {
  std::uint64_t result = 1;
  for (std::uint64_t i = 0; i < exponent; ++i) {
    // Dividing before multiplying keeps the product from overflowing. For 3^3 with limit 20 the
    // result goes 3, 9, and then 9 > 20 / 3 = 6 ends it with nothing.
    if (base != 0 && result > limit / base) return std::nullopt;
    result *= base;
    if (result > limit) return std::nullopt;
    // Powers of 0 and 1 no longer change after the first step, so a large exponent need not be
    // looped over.
    if (base <= 1) break;
  }
  return result;
}

// The part of a codebook that later sections check against; code lengths and lookup values are
// verified or skipped and then dropped.
struct SetupCodebook {
  std::uint32_t dimensions;
  std::uint32_t entries;
  std::uint32_t lookupType;
};

// The setup sections have no length fields, so each one must be read to the last bit for the next
// to start in the right place. Many reads therefore discard their result. Codebooks come first
// because floors and residues refer to them, and mappings in turn refer to floors and residues.
class SetupParser {
 public:
  // Bounds the per-entry loop and, with it, the work that one codebook can demand.
  static constexpr std::uint32_t maximumEntries = 1'048'576;

  // 56 bits are the packet type byte and the six signature bytes, which the analyzer has compared
  // already. channels must be at least 1, as readMappings uses channels - 1.
  SetupParser(std::span<const std::uint8_t> setup, int channels) : reader_(setup, 56), channels_(channels) {}

  std::vector<bool> walk() {
    readCodebooks();
    readTimeTransforms();
    readFloors();
    readResidues();
    readMappings();
    std::vector<bool> modes = readModes();
    if (!reader_.flag()) throw E(K::invalidSetupFraming);
    const std::int64_t afterFraming = reader_.offset();
    // Fewer than eight bits may follow the framing bit, and they must be zero: they only fill up
    // the last byte. A whole extra byte is refused even if it is zero.
    if (reader_.remaining() >= 8 || !reader_.restAreZero()) throw E(K::invalidSetupPadding, afterFraming);
    return modes;
  }

 private:
  // True only for a book that exists and carries lookup values. A book with lookup type 0 yields
  // entry numbers but no vectors, so it cannot serve where values are needed.
  bool namesValueCodebook(std::uint32_t book) const {
    return book < codebooks_.size() && codebooks_[book].lookupType != 0;
  }

  void readCodebooks() {
    const std::uint32_t count = reader_.read(8) + 1;
    for (std::uint32_t index = 0; index < count; ++index) {
      const auto invalid = [index] { return E(K::invalidCodebook, index); };
      // With the least significant bit first, this matches the bytes 0x42 0x43 0x56 in that order
      // when aligned.
      if (reader_.read(24) != 0x564342) throw invalid();
      const std::uint32_t dimensions = reader_.read(16);
      const std::uint32_t entries = reader_.read(24);
      // The two widths together may not exceed 24 bits. With 1,048,576 entries (21 bits), 4
      // dimensions (3 bits) pass and 8 dimensions (4 bits) do not. This also keeps entries times
      // dimensions below 2^24.
      if (dimensions == 0 || entries == 0 || entries > maximumEntries || ilog(dimensions) + ilog(entries) > 24) {
        throw invalid();
      }
      // Counts entries by codeword length. Indexes 1 to 32 are used and index 0 stays empty.
      std::array<std::uint64_t, 33> lengths{};
      if (reader_.flag()) {  // ordered
        std::uint32_t length = reader_.read(5) + 1;
        std::uint32_t assigned = 0;
        while (true) {
          // Ordered books give, for rising lengths, how many entries have that length, in just
          // enough bits for those left. With 4 entries starting at length 1, counts 1, 1, 2 are
          // read in 3, 2 and 2 bits. A count of 0 is allowed and simply moves on to the next
          // length.
          const std::uint32_t number = reader_.read(ilog(entries - assigned));
          if (number > entries - assigned) throw invalid();
          lengths[length] += number;
          assigned += number;
          // Tested before the length is raised, so a book whose last entries are 32 bits long is
          // still accepted.
          if (assigned == entries) break;
          if (++length > 32) throw invalid();
        }
      } else {
        const bool sparse = reader_.flag();
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
          // In a sparse book a clear flag marks an unused entry, which has no length field and is
          // not counted.
          if (sparse && !reader_.flag()) continue;
          lengths[reader_.read(5) + 1] += 1;
        }
      }
      if (!isCompletePrefixCode(lengths)) throw invalid();

      const std::uint32_t lookupType = reader_.read(4);
      if (lookupType > 2) throw invalid();
      if (lookupType != 0) {
        reader_.read(32);
        reader_.read(32);
        const std::uint32_t valueBits = reader_.read(4) + 1;
        reader_.read(1);
        std::uint64_t values;
        if (lookupType == 1) {
          // Type 1 stores one shared list of values for all dimensions, type 2 a value for each
          // entry and dimension. Only the count matters here, since the values themselves are
          // skipped.
          values = lookupValues(dimensions, entries);
        } else {
          values = std::uint64_t{entries} * dimensions;
        }
        std::uint64_t bits;
        if (__builtin_mul_overflow(values, std::uint64_t{valueBits}, &bits)) throw invalid();
        reader_.skip(bits);
      }
      codebooks_.push_back({dimensions, entries, lookupType});
    }
  }

  // free is the number of codewords still open at length l; what is unused doubles with each
  // further bit. Lengths 1, 2, 3, 3 take it through 2, 2, 2 to 0, which stays 0 up to length 32:
  // complete. Lengths 1 and 2 alone leave an open branch and fail, and taking more than is free
  // fails at once.
  static bool isCompletePrefixCode(const std::array<std::uint64_t, 33>& lengths) {
    std::uint64_t used = 0;
    for (int l = 1; l <= 32; ++l) used += lengths[l];
    if (used == 0) return false;
    // A lone codeword can never fill the tree, so it is handled apart and must be one bit long.
    if (used == 1) return lengths[1] == 1;
    std::uint64_t free = 2;
    for (int l = 1; l <= 32; ++l) {
      if (lengths[l] > free) return false;
      if (l == 32) return lengths[l] == free;
      free = (free - lengths[l]) * 2;
    }
    return false;
  }

  // The largest r with r^dimensions ≤ entries.
  static std::uint64_t lookupValues(std::uint32_t dimensions, std::uint32_t entries) {
    // Beyond 24 dimensions even 2^25 exceeds the largest permitted entry count, so the answer is
    // 1. Otherwise 81 entries in 4 dimensions give 3, because 3^4 = 81 and 4^4 = 256. dimensions
    // must not be 0, or the search below would never end; readCodebooks rejects that earlier.
    if (entries < 2 || dimensions > 24) return 1;
    std::uint64_t r = 1;
    while (boundedPower(r + 1, dimensions, entries)) ++r;
    return r;
  }

  void readTimeTransforms() {
    const std::uint32_t count = reader_.read(6) + 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (reader_.read(16) != 0) throw E(K::invalidTimeTransform, i);
    }
  }

  void readFloors() {
    // Kept in a member because readMappings checks its floor numbers against it.
    floorCount_ = reader_.read(6) + 1;
    for (std::uint32_t index = 0; index < floorCount_; ++index) {
      const auto invalid = [index] { return E(K::invalidFloor, index); };
      const std::uint32_t type = reader_.read(16);
      if (type == 0) {
        const std::uint32_t order = reader_.read(8);
        const std::uint32_t rate = reader_.read(16);
        const std::uint32_t barkMapSize = reader_.read(16);
        reader_.read(6);
        reader_.read(8);
        const std::uint32_t books = reader_.read(4) + 1;
        if (order == 0 || rate == 0 || barkMapSize == 0) throw invalid();
        for (std::uint32_t b = 0; b < books; ++b) {
          if (!namesValueCodebook(reader_.read(8))) throw invalid();
        }
      } else if (type == 1) {
        const std::uint32_t partitions = reader_.read(5);
        std::vector<std::uint32_t> partitionClass(partitions);
        // Stays -1 when there are no partitions, which makes the class table empty. Otherwise
        // classes 0 to the highest one used are all described in the stream, including numbers no
        // partition picks.
        int maximumClass = -1;
        for (auto& c : partitionClass) {
          c = reader_.read(4);
          maximumClass = std::max(maximumClass, static_cast<int>(c));
        }
        std::vector<std::uint32_t> classDimensions(static_cast<std::size_t>(maximumClass + 1));
        for (int c = 0; c <= maximumClass; ++c) {
          classDimensions[static_cast<std::size_t>(c)] = reader_.read(3) + 1;
          const std::uint32_t subclassBits = reader_.read(2);
          // The master book number is present only when there are subclass bits, so the
          // short-circuit also decides whether those 8 bits are read.
          if (subclassBits != 0 && reader_.read(8) >= codebooks_.size()) throw invalid();
          for (std::uint32_t s = 0; s < (1u << subclassBits); ++s) {
            // Subclass books are stored plus one, with 0 for none. Hence the test is > and not >=:
            // with 4 codebooks, a stored 4 names the last one.
            if (reader_.read(8) > codebooks_.size()) throw invalid();
          }
        }
        reader_.read(2);
        const std::uint32_t rangeBits = reader_.read(4);
        std::uint64_t listed = 0;
        for (std::uint32_t c : partitionClass) listed += classDimensions[c];
        // The two extra points are the implied ends of the curve, 0 and top, which are not listed
        // in the stream.
        if (listed + 2 > 65) throw invalid();
        std::unordered_set<std::uint32_t> seen;
        const std::uint32_t top = 1u << rangeBits;
        for (std::uint64_t i = 0; i < listed; ++i) {
          const std::uint32_t x = reader_.read(static_cast<int>(rangeBits));
          // Each point must differ from the others and from both ends, since a curve cannot have
          // two values at one position. With rangeBits 0, a listed point reads as 0 and is
          // refused.
          if (x == 0 || x == top || !seen.insert(x).second) throw invalid();
        }
      } else {
        throw invalid();
      }
    }
  }

  void readResidues() {
    residueCount_ = reader_.read(6) + 1;
    for (std::uint32_t index = 0; index < residueCount_; ++index) {
      const auto invalid = [index] { return E(K::invalidResidue, index); };
      if (reader_.read(16) > 2) throw invalid();
      reader_.read(24);
      reader_.read(24);
      reader_.read(24);
      const std::uint32_t classifications = reader_.read(6) + 1;
      const std::uint32_t classbook = reader_.read(8);
      if (classbook >= codebooks_.size()) throw invalid();
      std::vector<std::uint32_t> cascades(classifications);
      // The bitstream holds the cascades of all classifications first and the book numbers
      // afterwards, so two loops are needed.
      for (auto& cascade : cascades) {
        const std::uint32_t low = reader_.read(3);
        const std::uint32_t high = reader_.flag() ? reader_.read(5) : 0;
        // Each set bit stands for one coding pass with its own book. Low bits 5 and high bits 1
        // give 13, binary 1101, so three book numbers follow.
        cascade = high * 8 + low;
      }
      for (std::uint32_t cascade : cascades) {
        for (int bit = 0; bit < 8; ++bit) {
          if ((cascade >> bit) & 1u) {
            if (!namesValueCodebook(reader_.read(8))) throw invalid();
          }
        }
      }
      const SetupCodebook& book = codebooks_[classbook];
      // One classbook entry codes the classes of several partitions at once, so it needs an entry
      // for each combination: 4 classifications in 2 dimensions require at least 16 entries.
      if (!boundedPower(classifications, book.dimensions, book.entries)) throw invalid();
    }
  }

  void readMappings() {
    mappingCount_ = reader_.read(6) + 1;
    // Mono gives ilog(0) = 0 bits, so both coupling channels read as 0 and are refused as equal.
    // Six channels give 3 bits, which can also spell 6 and 7, hence the range check below.
    const int channelBits = ilog(static_cast<std::uint64_t>(channels_ - 1));
    for (std::uint32_t index = 0; index < mappingCount_; ++index) {
      const auto invalid = [index] { return E(K::invalidMapping, index); };
      if (reader_.read(16) != 0) throw invalid();
      const std::uint32_t submaps = reader_.flag() ? reader_.read(4) + 1 : 1;
      if (reader_.flag()) {
        const std::uint32_t steps = reader_.read(8) + 1;
        for (std::uint32_t s = 0; s < steps; ++s) {
          const std::uint32_t magnitude = reader_.read(channelBits);
          const std::uint32_t angle = reader_.read(channelBits);
          const auto channels = static_cast<std::uint32_t>(channels_);
          if (magnitude >= channels || angle >= channels || magnitude == angle) throw invalid();
        }
      }
      if (reader_.read(2) != 0) throw invalid();
      // The stream assigns channels to submaps only when there is more than one submap; reading
      // these bits otherwise would shift all that follows.
      if (submaps > 1) {
        for (int c = 0; c < channels_; ++c) {
          if (reader_.read(4) >= submaps) throw invalid();
        }
      }
      for (std::uint32_t s = 0; s < submaps; ++s) {
        reader_.read(8);
        if (reader_.read(8) >= floorCount_) throw invalid();
        if (reader_.read(8) >= residueCount_) throw invalid();
      }
    }
  }

  // Returns one flag per mode, true for a long block. There is at least one mode, which readHeader
  // relies on when it computes the count minus one.
  std::vector<bool> readModes() {
    const std::uint32_t count = reader_.read(6) + 1;
    std::vector<bool> flags;
    flags.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
      const bool blockFlag = reader_.flag();
      const std::uint32_t windowType = reader_.read(16);
      const std::uint32_t transformType = reader_.read(16);
      const std::uint32_t mapping = reader_.read(8);
      if (windowType != 0 || transformType != 0 || mapping >= mappingCount_) throw E(K::invalidMode, index);
      flags.push_back(blockFlag);
    }
    return flags;
  }

  VorbisBitReader reader_;
  int channels_;
  // Grows one book at a time and is complete before floors are read, so its size serves as the
  // upper bound for book numbers.
  std::vector<SetupCodebook> codebooks_;
  std::uint32_t floorCount_ = 0;
  std::uint32_t residueCount_ = 0;
  std::uint32_t mappingCount_ = 0;
};

}  // namespace

// What a and b mean depends on the kind: often an index in a, and for the size kinds the two sizes
// concerned. The window kinds read like "inconsistentPreviousWindowFlag(packet 3, expected true,
// actual false)".
VorbisPacketTimingError::VorbisPacketTimingError(Kind kind, std::int64_t a, std::int64_t b, bool expected,
                                                 bool actual)
    : kind_(kind), a_(a), b_(b), expected_(expected), actual_(actual) {
  text_ = std::string("Vorbis timing: ") + kindName(kind);
  if (kind == K::inconsistentPreviousWindowFlag || kind == K::inconsistentNextWindowFlag) {
    text_ += "(packet " + std::to_string(a) + ", expected " + (expected ? "true" : "false") + ", actual " +
             (actual ? "true" : "false") + ")";
  } else if (kind < K::invalidSetupHeader) {
    // Which kinds print numbers depends on the order of the enumerators: those from
    // invalidSetupHeader onwards get the bare name. Reordering the enum changes these texts.
    text_ += "(" + std::to_string(a);
    if (kind == K::setupHeaderTooLarge || kind == K::invalidBlockSizes || kind == K::invalidAudioMode) {
      text_ += ", " + std::to_string(b);
    }
    text_ += ")";
  }
}

VorbisPacketTimingAnalyzer::VorbisPacketTimingAnalyzer(const MatroskaVorbisHeaders& headers)
    : VorbisPacketTimingAnalyzer(headers.setup, headers.channelCount, headers.firstBlockSize,
                                 headers.secondBlockSize) {}

// The checks run from cheap to costly, and the channel count must pass before the parser uses it.
// Either the constructor finishes or it throws, so an existing analyzer has a usable mode list and
// valid block sizes.
VorbisPacketTimingAnalyzer::VorbisPacketTimingAnalyzer(std::span<const std::uint8_t> setup, int channelCount,
                                                       int firstBlockSize, int secondBlockSize) {
  if (setup.size() > maximumSetupHeaderBytes) {
    throw E(K::setupHeaderTooLarge, static_cast<std::int64_t>(setup.size()),
            static_cast<std::int64_t>(maximumSetupHeaderBytes));
  }
  if (setup.size() < 8 || setup[0] != 5 || !std::equal(setup.begin() + 1, setup.begin() + 7,
                                                       MatroskaAudioCodecPrivate::vorbisSignature().begin())) {
    throw E(K::invalidSetupHeader);
  }
  if (channelCount < 1 || channelCount > 255) throw E(K::invalidChannelCount, channelCount);
  if (!isPowerOfTwoBlock(firstBlockSize) || !isPowerOfTwoBlock(secondBlockSize) || secondBlockSize < firstBlockSize) {
    throw E(K::invalidBlockSizes, firstBlockSize, secondBlockSize);
  }
  try {
    modeBlockFlags_ = SetupParser(setup, channelCount).walk();
  } catch (const VorbisBitReaderError& e) {
    // Only running out of bits is translated here; errors with a specific kind pass through
    // unchanged.
    throw E(K::truncatedSetup, e.bitOffset);
  }
  firstBlockSize_ = firstBlockSize;
  secondBlockSize_ = secondBlockSize;
}

// Bit 0 is the packet type, then comes the mode number, then two window flags for long blocks
// only. With two modes, the second long, 0x0E reads as audio, mode 1, previous long, next long.
VorbisPacketTimingAnalyzer::PacketHeader VorbisPacketTimingAnalyzer::readHeader(std::span<const std::uint8_t> packet,
                                                                                std::int64_t index) const {
  if (packet.empty()) throw E(K::emptyAudioPacket, index);
  try {
    VorbisBitReader reader(packet);
    if (reader.flag()) throw E(K::nonAudioPacket, index);
    const auto modeCount = static_cast<std::uint64_t>(modeBlockFlags_.size());
    // The width follows the highest mode number: one mode takes no bits, three take 2. Two bits
    // can also spell 3, which the next check refuses.
    const std::uint32_t mode = reader.read(ilog(modeCount - 1));
    if (mode >= modeCount) throw E(K::invalidAudioMode, index, mode);
    PacketHeader header;
    header.isLong = modeBlockFlags_[mode];
    if (!header.isLong) {
      header.blockSize = firstBlockSize_;
      return header;
    }
    header.previousWindowFlag = reader.flag();
    header.nextWindowFlag = reader.flag();
    header.blockSize = secondBlockSize_;
    return header;
  } catch (const VorbisBitReaderError&) {
    throw E(K::truncatedAudioPacket, index);
  }
}

int VorbisPacketTimingAnalyzer::blockSize(std::span<const std::uint8_t> packet, std::int64_t packetIndex) const {
  return readHeader(packet, packetIndex).blockSize;
}

// Adjacent blocks overlap, so a packet completes a quarter of each block's size: 256 followed by
// 2048 gives 2304 / 4 = 576 frames.
std::int64_t VorbisPacketTimingAnalyzer::checkedPCMContribution(std::int64_t previousBlockSize,
                                                                std::int64_t currentBlockSize,
                                                                std::int64_t packetIndex) {
  std::int64_t sum;
  if (__builtin_add_overflow(previousBlockSize, currentBlockSize, &sum) || sum < 0) {
    throw E(K::pcmFrameCountOverflow, packetIndex);
  }
  return sum / 4;
}

std::vector<VorbisPacketTiming> VorbisPacketTimingAnalyzer::packetTimings(
    const std::vector<std::vector<std::uint8_t>>& packets) const {
  std::vector<PacketHeader> headers;
  headers.reserve(packets.size());
  // All headers are read up front because the checks below look at the following packet as well as
  // the previous one.
  for (std::size_t i = 0; i < packets.size(); ++i) headers.push_back(readHeader(packets[i], static_cast<std::int64_t>(i)));

  const std::size_t n = headers.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Short blocks carry no window flags, so only long ones can contradict a neighbour. The first
    // packet's previous flag and the last packet's next flag have no neighbour to be compared
    // with.
    if (!headers[i].isLong) continue;
    const auto index = static_cast<std::int64_t>(i);
    if (i >= 1 && headers[i].previousWindowFlag != headers[i - 1].isLong) {
      throw E(K::inconsistentPreviousWindowFlag, index, 0, headers[i - 1].isLong, headers[i].previousWindowFlag);
    }
    if (i + 1 < n && headers[i].nextWindowFlag != headers[i + 1].isLong) {
      throw E(K::inconsistentNextWindowFlag, index, 0, headers[i + 1].isLong, headers[i].nextWindowFlag);
    }
  }

  std::vector<VorbisPacketTiming> timings;
  timings.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto index = static_cast<std::int64_t>(i);
    VorbisPacketTiming timing;
    timing.blockSize = headers[i].blockSize;
    // The first packet only primes the overlap and yields no PCM, yet containers give it a
    // duration. With blocks of 256 and 2048, a long first packet whose flag says the previous was
    // long gets (2048 + 2048) / 4 = 1024 by one convention and 2048 / 4 = 512 by the other.
    if (i == 0) {
      const int assumedPrevious =
          headers[0].isLong && headers[0].previousWindowFlag ? secondBlockSize_ : firstBlockSize_;
      timing.ffmpegPrimingFrameDuration = checkedPCMContribution(assumedPrevious, timing.blockSize, index);
      timing.mkvToolNixFrameDuration = timing.blockSize / 4;
      timing.pcmContribution = 0;
    } else {
      const std::int64_t frames = checkedPCMContribution(headers[i - 1].blockSize, timing.blockSize, index);
      timing.ffmpegPrimingFrameDuration = frames;
      timing.mkvToolNixFrameDuration = frames;
      timing.pcmContribution = frames;
    }
    timings.push_back(timing);
  }
  return timings;
}

std::int64_t VorbisPacketTimingAnalyzer::totalPCMFrames(const std::vector<std::vector<std::uint8_t>>& packets) const {
  const auto timings = packetTimings(packets);
  std::int64_t total = 0;
  for (const auto& t : timings) {
    if (__builtin_add_overflow(total, t.pcmContribution, &total)) {
      // Reports the last packet's index, not the one at which the sum overflowed. An empty list
      // never gets here and totals 0.
      throw E(K::pcmFrameCountOverflow, static_cast<std::int64_t>(timings.size()) - 1);
    }
  }
  return total;
}

// Can differ from totalPCMFrames only through the first packet, as packetTimings sets all three
// durations alike for the later ones. An overflow here names the packet at which it happened.
std::int64_t VorbisPacketTimingAnalyzer::totalContainerFrames(const std::vector<std::vector<std::uint8_t>>& packets,
                                                              VorbisContainerTimingConvention convention) const {
  const auto timings = packetTimings(packets);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < timings.size(); ++i) {
    if (__builtin_add_overflow(total, timings[i].containerFrameDuration(convention), &total)) {
      throw E(K::pcmFrameCountOverflow, static_cast<std::int64_t>(i));
    }
  }
  return total;
}

}  // namespace tamrin
