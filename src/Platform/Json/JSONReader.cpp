#include "Platform/Json/JSONReader.h"

#include <string>

#include "Platform/Json/JSONError.h"

namespace platform {
namespace {

// A linear pre-pass so hostile nesting never reaches the parser or a recursive destructor.
void checkDepth(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        inString = false;
      }
      continue;
    }
    switch (ch) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > maxDepth) {
          throw JSONError(JSONError::Code::nestingTooDeep, "around byte " + std::to_string(i));
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
}

template <typename Json>
Json parse(std::string_view text, std::size_t maxDepth) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  checkDepth(text, maxDepth);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw JSONError(JSONError::Code::malformed, error.what());
  }
}

}  // namespace

nlohmann::json parseJSON(std::string_view text, std::size_t maxDepth) {
  return parse<nlohmann::json>(text, maxDepth);
}

nlohmann::ordered_json parseOrderedJSON(std::string_view text, std::size_t maxDepth) {
  return parse<nlohmann::ordered_json>(text, maxDepth);
}

}  // namespace platform
