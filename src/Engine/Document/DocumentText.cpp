/*
 * Forwards to L10n::tr, which takes the table before the comment.
 */
#include "Engine/Document/DocumentText.h"

#include "Localization/L10n.h"

namespace tamrin {

std::string documentText(const char* english, const char* comment, const char* table) {
  return L10n::tr(english, table, comment);
}

}  // namespace tamrin
