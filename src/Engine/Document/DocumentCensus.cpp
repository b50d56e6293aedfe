#include "Engine/Document/DocumentCensus.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/DocumentCodingError.h"
#include "Localization/L10n.h"
#include "Platform/Json/JSONScan.h"
#include "Platform/Json/JSONWriter.h"

namespace tamrin {
namespace {

struct Kind {
  const char* key;      // the member that holds the list
  const char* refusal;  // the text of too many of its elements, a format of the bound
  std::size_t maximum;
};

constexpr const char* refusalComment = "Project document too large error";

// Tracks come as a plain list, or as the "items" of their versioned wrapper; keyframes are the
// "keyframes" of a keyframe track or the "keys" of a tracked path.
constexpr std::array kinds{
    Kind{"tracks", "The document holds more than %lld tracks", DocumentCensus::maximumTracks},
    Kind{"items", "The document holds more than %lld tracks", DocumentCensus::maximumTracks},
    Kind{"clips", "The document holds more than %lld clips", DocumentCensus::maximumClips},
    Kind{"effects", "The document holds more than %lld effects", DocumentCensus::maximumEffects},
    Kind{"keyframes", "The document holds more than %lld keyframes", DocumentCensus::maximumKeyframes},
    Kind{"keys", "The document holds more than %lld keyframes", DocumentCensus::maximumKeyframes},
    Kind{"titles", "The document holds more than %lld titles", DocumentCensus::maximumTitles},
    Kind{"stickers", "The document holds more than %lld stickers", DocumentCensus::maximumStickers},
    Kind{"captions", "The document holds more than %lld captions", DocumentCensus::maximumCaptions},
    Kind{"words", "The document holds more than %lld caption words", DocumentCensus::maximumCaptionWords},
    Kind{"markers", "The document holds more than %lld markers", DocumentCensus::maximumMarkers},
};

// Two keys of one kind share one count: the document's tracks, wherever its header puts them.
std::size_t countIndex(std::size_t kind) {
  for (std::size_t i = 0; i < kind; ++i) {
    if (std::string_view(kinds[i].refusal) == kinds[kind].refusal) return i;
  }
  return kind;
}

// What the parsed tree of the text takes from the heap, as the reader builds it (nlohmann's
// values over libstdc++ and glibc's allocator): 16 bytes a value where its container holds it,
// an object's or list's or string's own allocation beside, and the room a list has grown to.
namespace tree {

// The chunk glibc hands out for a request of `bytes`.
constexpr std::size_t chunk(std::size_t bytes) { return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15}); }
constexpr std::size_t value = 16;
constexpr std::size_t object = chunk(48);               // its std::map
constexpr std::size_t list = chunk(24);                 // its std::vector
constexpr std::size_t member = chunk(32 + 32 + value);  // a map node: links, key, value
constexpr std::size_t string = chunk(32);               // its std::string
// A string's characters, beyond what it holds in place.
constexpr std::size_t text(std::size_t length) { return length > 15 ? chunk(length + 1) : 0; }
// What the `count`th element adds to its list: a full list doubles its room.
constexpr std::size_t element(std::size_t count) {
  if (count == 1) return chunk(value);
  const std::size_t room = count - 1;
  if (room == 0 || (room & (room - 1)) != 0) return 0;
  return chunk(2 * room * value) - chunk(room * value);
}

}  // namespace tree

// The writer's text of a list or object at `depth`: its bracket and line break, and the line
// break, indent and bracket that close it.
constexpr std::size_t writtenContainer(std::size_t depth) { return 4 + 2 * depth; }

struct Bounds {
  std::size_t values = DocumentCensus::maximumValues;
  std::size_t treeBytes = DocumentCensus::maximumTreeBytes;
  std::size_t plainListed = DocumentCensus::maximumPlainListed;
  std::size_t members = DocumentCensus::maximumMembers;
  std::size_t writtenBytes = DocumentCensus::maximumWrittenBytes;
  std::size_t outOfOrder = DocumentCensus::maximumMembersOutOfOrder;
};

constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

// The text's values, one at a time: no tree is built.
class Counter final : public platform::JSONTextEvents {
 public:
  explicit Counter(const Bounds& bounds) : bounds_(bounds) {}

  // The writer gives a real document's numbers and strings as its text has them.
  bool scalar(std::size_t textBytes) override { return value(0, textBytes); }
  bool string(std::size_t length, std::size_t writtenBytes) override {
    return value(tree::string + tree::text(length), writtenBytes);
  }
  bool open(bool isArray) override {
    if (!value(isArray ? tree::list : tree::object, writtenContainer(open_.size()), !isArray)) return false;
    std::optional<std::size_t> kind;
    if (isArray && !open_.empty() && !open_.back().isArray) {
      for (std::size_t k = 0; k < kinds.size() && !kind; ++k) {
        if (key_ == kinds[k].key) kind = k;
      }
    }
    open_.push_back({isArray, kind});
    return true;
  }
  bool close() override {
    if (!open_.empty()) open_.pop_back();
    return true;
  }
  bool key(std::string_view name, std::size_t writtenBytes) override {
    if (!open_.empty()) {
      Open& object = open_.back();
      if (object.elements > 0 && !(object.lastKey < name) &&
          ++object.outOfOrder > DocumentCensus::membersOutOfOrderInAnObject && ++outOfOrder_ > bounds_.outOfOrder) {
        return refuse("", L10n::trf("The document holds more than %lld members out of order", std::nullopt,
                                    {bounds_.outOfOrder}, refusalComment));
      }
      object.lastKey = name;
    }
    key_ = name;
    keyBytes_ = writtenBytes;
    return true;
  }

  const std::optional<DocumentCodingError>& refusal() const { return refusal_; }
  std::size_t treeBytes() const { return treeBytes_; }
  std::size_t writtenBytes() const { return writtenBytes_; }

 private:
  struct Open {
    bool isArray;
    std::optional<std::size_t> kind;  // for a list of one of the kinds
    std::size_t elements = 0;  // or members, of an object
    std::string lastKey = {};  // of an object's members so far, and how many came out of order
    std::size_t outOfOrder = 0;
  };

  // One value of the text, taking `own` bytes of the heap beside its place in its container, and
  // `text` bytes of the writer's text beside its indent, key and separator.
  bool value(std::size_t own = 0, std::size_t text = 0, bool isObject = false) {
    if (!write(text + layout())) return false;
    if (++values_ > bounds_.values) {
      return refuse("", L10n::trf("The document holds more than %lld values", std::nullopt, {bounds_.values},
                                  refusalComment));
    }
    if (!isObject && (open_.empty() || open_.back().isArray) && ++plainListed_ > bounds_.plainListed) {
      return refuse("", L10n::trf("The document holds more than %lld plain values in lists", std::nullopt,
                                  {bounds_.plainListed}, refusalComment));
    }
    if (!open_.empty() && !open_.back().isArray && ++open_.back().elements > bounds_.members) {
      return refuse("", L10n::trf("The document holds an object of more than %lld members", std::nullopt,
                                  {bounds_.members}, refusalComment));
    }
    if (!take(own + place())) return false;
    if (open_.empty() || !open_.back().kind) return true;
    const std::size_t kind = *open_.back().kind;
    if (++counts_[countIndex(kind)] <= kinds[kind].maximum) return true;
    return refuse(kinds[kind].key, L10n::trf(kinds[kind].refusal, std::nullopt,
                                             {kinds[kind].maximum}, refusalComment));
  }

  // What holding the next value takes of its container.
  std::size_t place() {
    if (open_.empty()) return tree::value;
    if (open_.back().isArray) return tree::element(++open_.back().elements);
    return tree::member + tree::text(key_.size());
  }

  // What the writer's text spends on the next value beside the value itself: each stands on a
  // line of its own, two spaces deeper than its container, after the comma and line break that
  // end the one before it; a member after its quoted key and " : ".
  std::size_t layout() const {
    if (open_.empty()) return 0;
    const Open& container = open_.back();
    const std::size_t separator = container.elements > 0 ? 2 : 0;
    return 2 * open_.size() + separator + (container.isArray ? 0 : keyBytes_ + 3);
  }

  bool write(std::size_t bytes) {
    writtenBytes_ += bytes;
    if (writtenBytes_ <= bounds_.writtenBytes) return true;
    return refuse("", L10n::trf("The document is packed denser than a project is written: written as one, it "
                                "would take more than %lld MB",
                                std::nullopt, {bounds_.writtenBytes >> 20}, refusalComment));
  }

  bool take(std::size_t bytes) {
    treeBytes_ += bytes;
    if (treeBytes_ <= bounds_.treeBytes) return true;
    return refuse("", L10n::trf("The document would take more than %lld MB of memory to open", std::nullopt,
                                {bounds_.treeBytes >> 20}, refusalComment));
  }

  bool refuse(const std::string& key, std::string description) {
    refusal_ = DocumentCodingError::told(DocumentCodingError::Case::dataCorrupted,
                                         key.empty() ? std::vector<std::string>{} : std::vector{key},
                                         std::move(description));
    return false;
  }

  std::vector<Open> open_;
  std::string key_;
  std::size_t keyBytes_ = 0;
  std::array<std::size_t, kinds.size()> counts_{};
  Bounds bounds_;
  std::size_t values_ = 0;
  std::size_t plainListed_ = 0;
  std::size_t outOfOrder_ = 0;
  std::size_t treeBytes_ = 0;
  std::size_t writtenBytes_ = 0;
  std::optional<DocumentCodingError> refusal_;
};

// The values of `value`, as a scan of its text would give them; the writer measures its text itself.
bool walk(Counter& counter, const nlohmann::json& value) {
  if (value.is_object()) {
    if (!counter.open(false)) return false;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
      if (!counter.key(it.key(), 0) || !walk(counter, it.value())) return false;
    }
    return counter.close();
  }
  if (value.is_array()) {
    if (!counter.open(true)) return false;
    for (const auto& element : value) {
      if (!walk(counter, element)) return false;
    }
    return counter.close();
  }
  if (value.is_string()) return counter.string(value.get_ref<const std::string&>().size(), 0);
  return counter.scalar(0);
}

Counter counted(std::string_view text, const Bounds& bounds) {
  Counter counter(bounds);
  platform::scanJSONText(text, counter);
  return counter;
}

}  // namespace

void DocumentCensus::check(const nlohmann::json& document) {
  // The writer refuses its own text past the bytes a document may hold in its own words.
  Bounds bounds;
  bounds.writtenBytes = unbounded;
  Counter counter(bounds);
  walk(counter, document);
  if (counter.refusal()) throw *counter.refusal();
}

void DocumentCensus::check(std::string_view text) { check(text, maximumValues); }

void DocumentCensus::check(std::string_view text, std::size_t maximumValues, std::size_t maximumTreeBytes,
                           std::size_t maximumPlainListed) {
  const Counter counter = counted(text, {maximumValues, maximumTreeBytes, maximumPlainListed});
  if (counter.refusal()) throw *counter.refusal();
}

std::size_t DocumentCensus::treeBytes(std::string_view text) {
  return counted(text, {unbounded, unbounded, unbounded, unbounded, unbounded, unbounded}).treeBytes();
}

std::size_t DocumentCensus::writtenBytes(std::string_view text) {
  return counted(text, {unbounded, unbounded, unbounded, unbounded, unbounded, unbounded}).writtenBytes();
}

}  // namespace tamrin
