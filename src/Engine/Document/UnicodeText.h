#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The few Unicode rules the document needs, on UTF-8 text.
namespace tamrin {

// Names and paths compare under canonical equivalence: the precomposed and decomposed spellings
// of one name (file systems and pasted text disagree on the form) are the same name.
std::string canonicalText(const std::string& text);
bool canonicallyEqual(const std::string& a, const std::string& b);

// White space and line breaks (every Unicode one, not only ASCII) removed from both ends.
std::string trimmedWhitespace(const std::string& text);
// The words between runs of white space and line breaks; never an empty one.
std::vector<std::string> whitespaceSeparatedTokens(const std::string& text);
// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(const std::string& text);
// Lower case by the language-neutral rules (as the platform's lowercased() does).
std::string lowercased(const std::string& text);
// The form a search compares: case folded, decomposed and without combining marks, so that
// "CAFE" and "café" meet.
std::string searchFolded(const std::string& text);

}  // namespace tamrin
