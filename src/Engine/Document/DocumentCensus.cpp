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
#include "Platform/Json/JSONReader.h"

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

struct Bounds {
  std::size_t values = DocumentCensus::maximumValues;
  std::size_t treeBytes = DocumentCensus::maximumTreeBytes;
  std::size_t plainListed = DocumentCensus::maximumPlainListed;
  std::size_t members = DocumentCensus::maximumMembers;
};

// The reader's events, one at a time: no tree is built.
class Counter {
 public:
  explicit Counter(const Bounds& bounds) : bounds_(bounds) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(nlohmann::json::number_integer_t) { return value(); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return value(); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return value(); }
  bool string(std::string& text) { return stringOf(text.size()); }
  bool binary(nlohmann::json::binary_t&) { return value(); }
  bool scalar() { return value(); }
  bool stringOf(std::size_t length) { return value(tree::string + tree::text(length)); }
  bool start_object(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    key_.swap(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

  const std::optional<DocumentCodingError>& refusal() const { return refusal_; }
  std::size_t treeBytes() const { return treeBytes_; }

 private:
  struct Open {
    bool isArray;
    std::optional<std::size_t> kind;  // for a list of one of the kinds
    std::size_t elements = 0;  // or members, of an object
  };

  // One value of the text, taking `own` bytes of the heap beside its place in its container.
  bool value(std::size_t own = 0, bool isObject = false) {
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

  bool take(std::size_t bytes) {
    treeBytes_ += bytes;
    if (treeBytes_ <= bounds_.treeBytes) return true;
    return refuse("", L10n::trf("The document would take more than %lld MB of memory to open", std::nullopt,
                                {bounds_.treeBytes >> 20}, refusalComment));
  }

  bool open(bool isArray) {
    if (!value(isArray ? tree::list : tree::object, !isArray)) return false;
    if (open_.size() >= platform::kJSONMaximumDepth) return false;
    std::optional<std::size_t> kind;
    if (isArray && !open_.empty() && !open_.back().isArray) {
      for (std::size_t k = 0; k < kinds.size() && !kind; ++k) {
        if (key_ == kinds[k].key) kind = k;
      }
    }
    open_.push_back({isArray, kind});
    return true;
  }

  bool close() {
    if (!open_.empty()) open_.pop_back();
    return true;
  }

  bool refuse(const std::string& key, std::string description) {
    refusal_ = DocumentCodingError::told(DocumentCodingError::Case::dataCorrupted,
                                         key.empty() ? std::vector<std::string>{} : std::vector{key},
                                         std::move(description));
    return false;
  }

  std::vector<Open> open_;
  std::string key_;
  std::array<std::size_t, kinds.size()> counts_{};
  Bounds bounds_;
  std::size_t values_ = 0;
  std::size_t plainListed_ = 0;
  std::size_t treeBytes_ = 0;
  std::optional<DocumentCodingError> refusal_;
};

// The events the reader would give for the text of `value`.
bool walk(Counter& counter, const nlohmann::json& value) {
  if (value.is_object()) {
    if (!counter.start_object(value.size())) return false;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
      std::string name = it.key();
      if (!counter.key(name) || !walk(counter, it.value())) return false;
    }
    return counter.end_object();
  }
  if (value.is_array()) {
    if (!counter.start_array(value.size())) return false;
    for (const auto& element : value) {
      if (!walk(counter, element)) return false;
    }
    return counter.end_array();
  }
  if (value.is_string()) return counter.stringOf(value.get_ref<const std::string&>().size());
  return counter.scalar();
}

// The reader's events for the text.
Counter counted(std::string_view text, const Bounds& bounds) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Counter counter(bounds);
  nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &counter);
  return counter;
}

}  // namespace

void DocumentCensus::check(const nlohmann::json& document) {
  Counter counter(Bounds{});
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
  constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();
  return counted(text, {unbounded, unbounded, unbounded, unbounded}).treeBytes();
}

}  // namespace tamrin
