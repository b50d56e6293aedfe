#pragma once

#include <string>

namespace tamrin {

// The one road from a display name of the document model to the user's language: the English
// text is the key, `comment` names its role for translators, `table` is empty for the default
// table.
std::string documentText(const char* english, const char* comment, const char* table = "");

}  // namespace tamrin
