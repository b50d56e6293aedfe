#include "Engine/Document/DocumentCensus.h"

#include <array>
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

// The reader's events, one at a time: no tree is built.
class Counter {
 public:
  explicit Counter(std::size_t maximumValues) : maximumValues_(maximumValues) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(nlohmann::json::number_integer_t) { return value(); }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return value(); }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(nlohmann::json::binary_t&) { return value(); }
  bool scalar() { return value(); }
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

 private:
  struct Open {
    bool isArray;
    std::optional<std::size_t> kind;  // for a list of one of the kinds
  };

  bool value() {
    if (++values_ > maximumValues_) {
      return refuse("", L10n::trf("The document holds more than %lld values", std::nullopt, {maximumValues_},
                                  refusalComment));
    }
    if (open_.empty() || !open_.back().kind) return true;
    const std::size_t kind = *open_.back().kind;
    if (++counts_[countIndex(kind)] <= kinds[kind].maximum) return true;
    return refuse(kinds[kind].key, L10n::trf(kinds[kind].refusal, std::nullopt,
                                             {kinds[kind].maximum}, refusalComment));
  }

  bool open(bool isArray) {
    if (!value()) return false;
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
  std::size_t maximumValues_;
  std::size_t values_ = 0;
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
  return counter.scalar();
}

}  // namespace

void DocumentCensus::check(const nlohmann::json& document) {
  Counter counter(maximumValues);
  walk(counter, document);
  if (counter.refusal()) throw *counter.refusal();
}

void DocumentCensus::check(std::string_view text) { check(text, maximumValues); }

void DocumentCensus::check(std::string_view text, std::size_t maximumValues) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Counter counter(maximumValues);
  nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &counter);
  if (counter.refusal()) throw *counter.refusal();
}

}  // namespace tamrin
