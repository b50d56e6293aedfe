/*
 * Decodes the bytes into a QString and takes its size, so an emoji of four bytes counts two.
 */
#include "Platform/Text/NSRange.h"

#include <QString>

namespace platform {

std::size_t utf16Length(std::string_view utf8) {
  return static_cast<std::size_t>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size());
}

}  // namespace platform
