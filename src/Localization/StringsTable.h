#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamrin {

class StringsTableError : public std::runtime_error {
 public:
  enum class Code { unreadable, badEncoding, syntax };

  StringsTableError(Code code, std::size_t line, const std::string& message);
  Code code() const { return code_; }
  // 1-based line of a syntax error; 0 when the error is not about one line.
  std::size_t line() const { return line_; }
  std::string errorDescription() const { return what(); }

 private:
  Code code_;
  std::size_t line_;
};

// One string table: the text format of ".strings" files ("key" = "value"; pairs, /* */ and //
// comments, backslash escapes including \Uxxxx), in UTF-8 or in UTF-16 with a byte-order mark.
// A later duplicate of a key replaces the earlier one.
class StringsTable {
 public:
  static constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

  StringsTable() = default;
  static StringsTable parse(std::string_view bytes);
  static StringsTable load(const std::filesystem::path& file);

  std::optional<std::string> value(std::string_view key) const;
  const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

  bool operator==(const StringsTable&) const = default;

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace tamrin
