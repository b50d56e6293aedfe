// GLib names a struct member "signals", which Qt's keyword macros would rewrite: this file
// includes no Qt header.
#include "UI/DesignSystem/DesktopAccessibility.h"

#include <gio/gio.h>

namespace tamrin {

namespace {
// Reads two GNOME settings through GSettings and turns them into a ChromeAccessibility. The
// constructor watches one key in each of two schemas; a change signal leads to notify, which hands
// a fresh result of current to the stored callback. A schema or key that is not installed leaves a
// null settings pointer, which reading and release skip.
constexpr const char* kSchema = "org.gnome.desktop.a11y.interface";
constexpr const char* kHighContrast = "high-contrast";
constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimations = "enable-animations";
}  // namespace

// One watched key of one schema.
struct DesktopSetting {
  GSettings* settings = nullptr;
  gulong handler = 0;
};

struct DesktopAccessibility::Watch {
  Changed changed;
  DesktopSetting contrast;
  DesktopSetting animations;
};

namespace {

// GSettings aborts the process for a schema that is not installed or a key the schema lacks, so
// both are checked before the object is made.
DesktopSetting watchKey(const char* schemaName, const char* key, DesktopAccessibility* owner) {
  DesktopSetting watched;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return watched;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaName, TRUE);
  if (schema == nullptr) return watched;
  const bool hasKey = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  if (!hasKey) return watched;
  watched.settings = g_settings_new(schemaName);
  // Connected without a key name, so a change to another key of the schema can also reach notify,
  // with values equal to the last ones.
  watched.handler = g_signal_connect(watched.settings, "changed", G_CALLBACK(+[](GSettings*, const gchar*, gpointer data) {
                                       auto* self = static_cast<DesktopAccessibility*>(data);
                                       self->notify();
                                     }),
                                     owner);
  return watched;
}

void release(DesktopSetting& watched) {
  if (watched.settings == nullptr) return;
  // The handler holds a raw pointer to the owner, so it must be cut even if something else keeps
  // the settings object alive.
  if (watched.handler != 0) g_signal_handler_disconnect(watched.settings, watched.handler);
  g_object_unref(watched.settings);
}

}  // namespace

DesktopAccessibility::DesktopAccessibility(Changed changed) : watch_(std::make_unique<Watch>()) {
  watch_->changed = std::move(changed);
  watch_->contrast = watchKey(kSchema, kHighContrast, this);
  watch_->animations = watchKey(kInterfaceSchema, kAnimations, this);
}

DesktopAccessibility::~DesktopAccessibility() {
  release(watch_->contrast);
  release(watch_->animations);
}

void DesktopAccessibility::notify() {
  if (watch_->changed) watch_->changed(current());
}

ChromeAccessibility DesktopAccessibility::current() const {
  ChromeAccessibility settings;
  if (watch_->contrast.settings != nullptr) {
    settings.increasedContrast = g_settings_get_boolean(watch_->contrast.settings, kHighContrast);
  }
  if (watch_->animations.settings != nullptr) {
    // The key says that animations are on, so it is inverted: false gives reduceMotion true.
    settings.reduceMotion = !g_settings_get_boolean(watch_->animations.settings, kAnimations);
  }
  return settings;
}

}  // namespace tamrin
