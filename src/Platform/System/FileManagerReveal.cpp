/*
 * Turns a path into a file URI and passes it to the file manager in one blocking D-Bus call. Any
 * reply counts as success; an error or a timeout counts as failure. The GLib objects are released
 * by hand, so each early return has to free what was obtained before it.
 */
#include "Platform/System/FileManagerReveal.h"

#include <gio/gio.h>

namespace platform {

namespace {

constexpr int kCallTimeoutMilliseconds = 5000;

}  // namespace

bool revealInFileManager(const std::filesystem::path& file) {
  if (!file.is_absolute()) return false;
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    return false;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    g_free(uri);
    return false;
  }
  // The "as" in the call's "(ass)" format consumes this builder, so it is not cleared separately.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  // The startup id is empty: no launcher hands us one.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", "ShowItems",
                                                g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kCallTimeoutMilliseconds, nullptr, &error);
  const bool answered = reply != nullptr;
  if (reply) g_variant_unref(reply);
  // Does nothing when error is still null, so it serves both outcomes.
  g_clear_error(&error);
  g_object_unref(bus);
  g_free(uri);
  return answered;
}

}  // namespace platform
