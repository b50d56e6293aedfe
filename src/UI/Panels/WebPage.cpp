/*
 * Hands an https address to the desktop's default handler through GIO.
 */
#include "UI/Panels/WebPage.h"

#include <gio/gio.h>

namespace tamrin {

bool openWebPage(const std::string& httpsAddress) {
  // The comparison is case-sensitive, so an uppercase scheme is refused.
  if (!httpsAddress.starts_with("https://")) return false;
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(httpsAddress.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched != FALSE;
}

}  // namespace tamrin
