/*
 * Checks tool arguments against a JSON schema and prepares schemas for publishing. violation()
 * starts the recursive validate(), which returns the first mismatch as a message that begins with
 * the path of the offending value, or nullopt if it finds none. closingPublishedObjectSchemas()
 * sets additionalProperties to false on object schemas, which validate() later enforces by
 * rejecting undeclared members. Both sides read type and required through the same helpers, so
 * they agree on what those keywords say.
 */
#include "VelkaMCP/MCPInputSchemaValidator.h"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velka::MCPInputSchemaValidator {

using platform::MCPValue;

namespace {

enum class SchemaType { string, number, integer, boolean, null, array, object };

// Used in both directions: schemaType() looks up a name read from a schema, typeName() the word
// for a message.
constexpr std::pair<SchemaType, const char*> kTypeNames[] = {
    {SchemaType::string, "string"}, {SchemaType::number, "number"},   {SchemaType::integer, "integer"},
    {SchemaType::boolean, "boolean"}, {SchemaType::null, "null"},     {SchemaType::array, "array"},
    {SchemaType::object, "object"}};

std::optional<SchemaType> schemaType(const MCPValue& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  for (const auto& [type, name] : kTypeNames)
    if (s == name) return type;
  return std::nullopt;
}

const char* typeName(SchemaType type) {
  for (const auto& [t, name] : kTypeNames)
    if (t == type) return name;
  return "";
}

// Accepts a single name or a non-empty array and removes duplicates, keeping the first position.
// One unknown or non-string element discards the whole list, and validate() then makes no type
// check. A returned list is never empty, which expectedDescription() relies on.
std::optional<std::vector<SchemaType>> schemaTypes(const MCPValue& schema) {
  auto it = schema.find("type");
  if (it == schema.end()) return std::nullopt;
  if (it->is_string()) {
    auto t = schemaType(*it);
    if (!t) return std::nullopt;
    return std::vector<SchemaType>{*t};
  }
  if (!it->is_array() || it->empty()) return std::nullopt;
  std::vector<SchemaType> types;
  for (const auto& element : *it) {
    auto t = schemaType(element);
    if (!t) return std::nullopt;
    if (std::find(types.begin(), types.end(), *t) == types.end()) types.push_back(*t);
  }
  return types;
}

// Reads the required list. Nullopt means it is absent or malformed, while an empty array gives an
// empty list; closeObjectSchemas() treats the two differently.
std::optional<std::vector<std::string>> propertyNames(const MCPValue& schema) {
  auto it = schema.find("required");
  if (it == schema.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    names.push_back(element.get<std::string>());
  }
  return names;
}

// One type gives "string", two give "string or null", three give "string, number, or null". The
// list must not be empty, because the last element is read unconditionally.
std::string expectedDescription(const std::vector<SchemaType>& types) {
  if (types.size() == 1) return typeName(types[0]);
  if (types.size() == 2) return fmt::format("{} or {}", typeName(types[0]), typeName(types[1]));
  std::string out;
  for (std::size_t i = 0; i + 1 < types.size(); ++i) out += fmt::format("{}, ", typeName(types[i]));
  return out + "or " + typeName(types.back());
}

bool isPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Only names of ASCII letters, digits and underscores appear in messages: "limit" under
// "arguments" becomes "arguments.limit", whereas "my key" becomes "arguments.<property>". This
// keeps spaces, line breaks and dots in a name from garbling the path.
std::string propertyPath(const std::string& parent, const std::string& name) {
  return parent + (isPlainIdentifier(name) ? "." + name : std::string(".<property>"));
}

// Integers and doubles both read as "number", so 1.5 given for an integer is reported as "expected
// integer, got number".
std::string kindName(const MCPValue& v) {
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_binary()) return "data";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

bool matches(SchemaType type, const MCPValue& v) {
  switch (type) {
    case SchemaType::string: return v.is_string();
    case SchemaType::number: return v.is_number();
    // Goes by how the number is stored, so a 5 held as a double does not match, while a stored
    // integer also matches the number type above.
    case SchemaType::integer: return v.is_number_integer();
    case SchemaType::boolean: return v.is_boolean();
    case SchemaType::null: return v.is_null();
    case SchemaType::array: return v.is_array();
    case SchemaType::object: return v.is_object();
  }
  return false;
}

// Shortest text that reads back as the same double; whole values keep one decimal place.
std::string floatingText(double d) {
  std::string text = fmt::format("{}", d);
  // The letters cover exponents, "nan" and "inf", which must not get a suffix: 5 becomes "5.0",
  // but 1e+30 stays as it is.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string boundText(const MCPValue& bound) {
  // Must precede the next test, which is also true for unsigned values; reading one above
  // INT64_MAX as signed would print a wrong number.
  if (bound.is_number_unsigned()) return std::to_string(bound.get<std::uint64_t>());
  if (bound.is_number_integer()) return std::to_string(bound.get<std::int64_t>());
  return floatingText(bound.get<double>());
}

// -1 value < bound, 0 equal, 1 greater; nullopt when a NaN is involved.
std::optional<int> compare(const MCPValue& value, const MCPValue& bound) {
  if (value.is_number_integer() && bound.is_number_integer()) {
    // 128 bits hold the full range of both 64-bit types, so -1 compares below 18446744073709551615
    // without a sign conversion, and large integers lose no digits to a double.
    auto asWide = [](const MCPValue& v) -> __int128 {
      return v.is_number_unsigned() ? static_cast<__int128>(v.get<std::uint64_t>())
                                    : static_cast<__int128>(v.get<std::int64_t>());
    };
    __int128 a = asWide(value), b = asWide(bound);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  double a = value.get<double>(), b = bound.get<double>();
  if (std::isnan(a) || std::isnan(b)) return std::nullopt;
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Builds the sort key for property names: the NFC form as code points, or the text as converted if
// normalization fails. An "é" written as one scalar or as "e" plus an accent gets the same key.
std::u32string composedScalars(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = composed;
  }
  std::u32string out;
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

// Checks in a fixed order: type, enum, bounds, required members, declared members, unknown
// members. The first failure ends the walk, so one call reports one problem. A schema that is not
// an object constrains nothing.
std::optional<std::string> validate(const MCPValue& value, const MCPValue& schema, const std::string& path) {
  if (!schema.is_object()) return std::nullopt;
  if (auto types = schemaTypes(schema)) {
    bool ok = std::any_of(types->begin(), types->end(), [&](SchemaType t) { return matches(t, value); });
    if (!ok) return fmt::format("{}: expected {}, got {}", path, expectedDescription(*types), kindName(value));
  }
  if (auto it = schema.find("enum"); it != schema.end() && it->is_array()) {
    bool found = std::any_of(it->begin(), it->end(), [&](const MCPValue& e) { return platform::mcpExactlyEqual(e, value); });
    // Names only the kind of the value, so the argument's content stays out of the message.
    if (!found) return fmt::format("{}: expected a published enum value, got {}", path, kindName(value));
  }
  if (value.is_number()) {
    auto minimum = schema.find("minimum");
    auto maximum = schema.find("maximum");
    // value_or(0) counts an undecided comparison as equal, so it does not trip a bound. Both
    // bounds are inclusive: with a minimum of 1, the value 1 passes and 0 fails.
    if (minimum != schema.end() && minimum->is_number() && compare(value, *minimum).value_or(0) < 0)
      return fmt::format("{}: must be greater than or equal to {}", path, boundText(*minimum));
    if (maximum != schema.end() && maximum->is_number() && compare(value, *maximum).value_or(0) > 0)
      return fmt::format("{}: must be less than or equal to {}", path, boundText(*maximum));
  }
  if (value.is_object()) {
    if (auto required = propertyNames(schema)) {
      // Follows the order of the schema's list, so of several missing members the first one listed
      // is reported.
      for (const auto& name : *required)
        if (!value.contains(name)) return propertyPath(path, name) + ": required property is missing";
    }
    auto properties = schema.find("properties");
    bool hasProperties = properties != schema.end() && properties->is_object();
    if (hasProperties) {
      std::vector<std::pair<std::u32string, std::string>> names;
      for (auto it = properties->begin(); it != properties->end(); ++it)
        names.emplace_back(composedScalars(it.key()), it.key());
      // Makes the reported violation independent of the order in which the members are stored;
      // names with equal keys fall back to their raw bytes.
      std::sort(names.begin(), names.end());
      for (const auto& [sortKey, name] : names) {
        auto member = value.find(name);
        // An absent member is no error here, because the required check above has already run.
        if (member == value.end()) continue;
        // Indexing the const object needs an existing key, which holds because the names were
        // collected from it.
        if (auto found = validate(*member, (*properties)[name], propertyPath(path, name))) return found;
      }
    }
    auto additional = schema.find("additionalProperties");
    if (additional != schema.end() && additional->is_boolean() && !additional->get<bool>()) {
      // Without a properties object no name is declared, so any member at all is refused. The
      // message gives the path of the enclosing object and leaves the name out.
      for (auto it = value.begin(); it != value.end(); ++it)
        if (!hasProperties || !properties->contains(it.key())) return path + ": unknown property is not allowed";
    }
  }
  return std::nullopt;
}

// Works on a copy and recurses through properties, so nested object schemas are closed as well.
// For a root with a string member "a" and an object member "b", the root and "b" are closed and
// "a" stays unchanged.
MCPValue closeObjectSchemas(const MCPValue& schema, bool isRoot) {
  if (!schema.is_object()) return schema;
  MCPValue closed = schema;
  bool foundProperties = false;
  if (auto it = closed.find("properties"); it != closed.end() && it->is_object()) {
    MCPValue properties = MCPValue::object();
    for (auto member = it->begin(); member != it->end(); ++member)
      properties[member.key()] = closeObjectSchemas(member.value(), false);
    *it = std::move(properties);
    foundProperties = true;
  }
  auto types = schemaTypes(closed);
  // A list such as object or null counts too, since the value may still be an object.
  bool describesObject = types && std::find(types->begin(), types->end(), SchemaType::object) != types->end();
  // Any keyword that concerns members marks an object schema even without a type, and an empty
  // required list is enough. The root is closed regardless, so an empty root schema comes to
  // accept no members.
  if (describesObject || isRoot || foundProperties || propertyNames(closed).has_value() ||
      closed.contains("additionalProperties")) {
    // Replaces whatever was there, including true or a nested schema.
    closed["additionalProperties"] = false;
  }
  return closed;
}

}  // namespace

MCPValue closingPublishedObjectSchemas(const MCPValue& schema) { return closeObjectSchemas(schema, true); }

// Nullopt means no violation was found. A limit of 200 against a maximum of 100 gives
// "arguments.limit: must be less than or equal to 100".
std::optional<std::string> violation(const MCPValue& arguments, const MCPValue& schema) {
  return validate(arguments, schema, "arguments");
}

}  // namespace velka::MCPInputSchemaValidator
