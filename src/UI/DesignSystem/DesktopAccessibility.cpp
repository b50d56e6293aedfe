// GLib names a struct member "signals", which Qt's keyword macros would rewrite: this file
// includes no Qt header.
#include "UI/DesignSystem/DesktopAccessibility.h"

#include <gio/gio.h>

namespace tamrin {

namespace {
constexpr const char* kSchema = "org.gnome.desktop.a11y.interface";
constexpr const char* kHighContrast = "high-contrast";
}  // namespace

struct DesktopAccessibility::Watch {
  Changed changed;
  GSettings* settings = nullptr;
  gulong handler = 0;
};

DesktopAccessibility::DesktopAccessibility(Changed changed) : watch_(std::make_unique<Watch>()) {
  watch_->changed = std::move(changed);
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (schema == nullptr) return;
  const bool hasKey = g_settings_schema_has_key(schema, kHighContrast);
  g_settings_schema_unref(schema);
  if (!hasKey) return;
  watch_->settings = g_settings_new(kSchema);
  watch_->handler = g_signal_connect(
      watch_->settings, "changed", G_CALLBACK(+[](GSettings*, const gchar*, gpointer data) {
        auto* self = static_cast<DesktopAccessibility*>(data);
        if (self->watch_->changed) self->watch_->changed(self->current());
      }),
      this);
}

DesktopAccessibility::~DesktopAccessibility() {
  if (watch_->settings != nullptr) {
    if (watch_->handler != 0) g_signal_handler_disconnect(watch_->settings, watch_->handler);
    g_object_unref(watch_->settings);
  }
}

ChromeAccessibility DesktopAccessibility::current() const {
  ChromeAccessibility settings;
  if (watch_->settings != nullptr) settings.increasedContrast = g_settings_get_boolean(watch_->settings, kHighContrast);
  return settings;
}

}  // namespace tamrin
