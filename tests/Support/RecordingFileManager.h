/*
 * Answers org.freedesktop.FileManager1 from a worker thread with its own GLib main context and its
 * own bus connection. The constructor returns once that thread has tried to connect and take the
 * name, so a test reads owned() first, triggers the reveal, then reads calls(). Handler and test
 * meet only in calls_, under mutex_. Destruction stops the loop and joins the thread, which tears
 * down what it set up.
 */
#pragma once

// A file manager on a private session bus that records every ShowItems call (GIO), for tests
// that check a reveal reaches the desktop's file manager.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamrin::test {

inline constexpr const char* kFileManagerInterface =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startupId' direction='in'/></method>"
    "</interface></node>";

// A file manager on the session bus that records every ShowItems call, served by a thread of
// its own.
class RecordingFileManager {
 public:
  RecordingFileManager() {
    // Taken before the thread starts and released inside wait(), so the thread can set started_
    // only once we are waiting or about to check it.
    std::unique_lock hold(mutex_);
    thread_ = std::thread([this] { serve(); });
    wake_.wait(hold, [this] { return started_; });
  }
  ~RecordingFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool owned() const { return owned_; }
  std::vector<std::vector<std::string>> calls() {
    std::lock_guard hold(mutex_);
    return calls_;
  }

 private:
  static void handle(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<RecordingFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      gchar** uris = nullptr;
      const gchar* startup = nullptr;
      // "^as" allocates a copied string array that we must free; "&s" only borrows from
      // `parameters`, so `startup` is not freed.
      g_variant_get(parameters, "(^as&s)", &uris, &startup);
      std::vector<std::string> call;
      for (gchar** uri = uris; uri && *uri; ++uri) call.emplace_back(*uri);
      call.emplace_back(startup);
      g_strfreev(uris);
      std::lock_guard hold(manager->mutex_);
      manager->calls_.push_back(std::move(call));
    }
    // Replying after the record is stored means a caller that waited for the reply finds its call
    // in calls().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    GMainContext* context = g_main_context_new();
    // GIO dispatches method calls in the context that is thread default at registration, so this
    // must come before the object is registered.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of our own, so the caller's shared one reaches us through the bus.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    g_clear_error(&error);
    guint registration = 0;
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerInterface, nullptr);
      static const GDBusInterfaceVTable vtable = {&RecordingFileManager::handle, nullptr, nullptr, {}};
      // Registered before the name is requested, so whoever sees the name owned finds the object
      // there.
      registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        // Flag 4 asks the bus not to queue us behind a present owner; reply 1 means we are the
        // primary owner. Without a bus or a reply, owned_ stays false.
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      // Set after loop_ and owned_, and under the mutex, so the constructor's thread sees both;
      // owned() can then read without locking.
      std::lock_guard hold(mutex_);
      started_ = true;
    }
    wake_.notify_all();
    g_main_loop_run(loop_);
    if (bus) {
      if (registration) g_dbus_connection_unregister_object(bus, registration);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  bool owned_ = false;
  GMainLoop* loop_ = nullptr;
  std::vector<std::vector<std::string>> calls_;
  std::thread thread_;
};

}  // namespace tamrin::test
