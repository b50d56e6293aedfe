#pragma once

#include <locale.h>

namespace platform {

// The C locale, for reading and writing numbers as files and libraries spell them whatever locale
// the process was given (Qt sets the desktop's, where a German one has a decimal comma).
inline locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace platform
