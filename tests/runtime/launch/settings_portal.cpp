/*
 * Serves a scripted Settings portal on a bus from a thread of its own. The constructor reads the
 * installed interface description (adding ReadOne when the script answers it), registers the
 * object from inside the portal thread's own main context, and only then asks for the portal's
 * well-known name, so no call can arrive before the object exists. Each incoming call is recorded
 * under the mutex and answered from the script by handle_call, and calls() hands the test a copy
 * of that record. stop() ends the thread before it closes the connection and frees the GLib
 * objects, and both the destructor and a failed constructor go through it.
 */
#include "settings_portal.h"

#include <future>
#include <stdexcept>
#include <utility>

#include "support/private_bus.h"

namespace launch_test {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kDescription = "/usr/share/dbus-1/interfaces/org.freedesktop.portal.Settings.xml";
constexpr const char* kReadOne =
    "<method name='ReadOne'><arg name='namespace' type='s'/><arg name='key' type='s'/>"
    "<arg name='value' direction='out' type='v'/></method>";

std::string read_description(bool with_read_one) {
  gchar* xml = nullptr;
  if (!g_file_get_contents(kDescription, &xml, nullptr, nullptr)) {
    throw std::runtime_error(std::string("settings portal: cannot read ") + kDescription);
  }
  std::string text = xml;
  g_free(xml);
  if (with_read_one) {
    // Finds the end of the opening interface tag, so ReadOne becomes the first member of the
    // interface.
    const auto at = text.find('>', text.find("<interface"));
    text.insert(at + 1, kReadOne);
  }
  return text;
}

// A full reference (not a floating one): the caller unrefs it after boxing it.
GVariant* parse(const std::string& text) {
  // With no expected type, the text alone decides the type: "uint32 1" becomes a u value.
  GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr);
  if (value == nullptr) throw std::invalid_argument("settings portal: not a GVariant text: " + text);
  return value;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<SettingsPortal*>(self)->handle_call(method, invocation);
}

// Only method calls are served; the property handlers are left empty.
const GDBusInterfaceVTable kVTable{on_method_call, nullptr, nullptr, {}};

}  // namespace

SettingsPortal::SettingsPortal(const std::string& bus_address, SettingsScript script)
    : script_(std::move(script)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  bus_ = kavra_test::connect_to_bus(bus_address, "settings portal");
  node_ =
      g_dbus_node_info_new_for_xml(read_description(script_.read_one.kind != Answer::Kind::Missing).c_str(), nullptr);
  // Registered from the portal's thread, so that its calls are served there.
  std::promise<void> registered;
  // The constructor blocks on the future until set_value, so the reference to the local promise
  // stays valid for as long as the thread uses it.
  thread_ = std::thread([this, &registered] {
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(
        bus_, kPortalPath, g_dbus_node_info_lookup_interface(node_, kInterface), &kVTable, this, nullptr, nullptr);
    registered.set_value();
    g_main_loop_run(loop_);
    // Unregistering on this thread and then running the pending sources to completion means no
    // callback is still queued when the context is popped.
    g_dbus_connection_unregister_object(bus_, registration_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  registered.get_future().get();
  GVariant* owned =
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", kPortalName, 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint32 answer = 0;
  if (owned != nullptr) {
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
  }
  // RequestName answers 1 only when this connection became the primary owner; any other answer, or
  // a failed call, leaves answer other than 1.
  if (answer != 1) {
    // The constructor throws, so the destructor will not run; stop() has to free the thread and
    // the objects here.
    stop();
    throw std::runtime_error("settings portal: could not own the portal's name");
  }
}

SettingsPortal::~SettingsPortal() { stop(); }

void SettingsPortal::stop() {
  if (thread_.joinable()) {
    // The loop runs on the portal's context, so the quit is sent to that context and runs there;
    // join then waits for the unregistration and the drain.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_clear_object(&bus_);
  }
  if (node_ != nullptr) g_clear_pointer(&node_, g_dbus_node_info_unref);
  if (loop_ != nullptr) g_clear_pointer(&loop_, g_main_loop_unref);
  if (context_ != nullptr) g_clear_pointer(&context_, g_main_context_unref);
}

std::vector<std::string> SettingsPortal::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SettingsPortal::emit_changed(const std::string& ns, const std::string& key, const std::string& value) {
  GVariant* parsed = parse(value);
  g_dbus_connection_emit_signal(bus_, nullptr, kPortalPath, kInterface, "SettingChanged",
                                g_variant_new("(ssv)", ns.c_str(), key.c_str(), parsed), nullptr);
  g_variant_unref(parsed);
  // The flush puts the signal on the bus before this returns, so a test can wait for its effect
  // right after.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void SettingsPortal::handle_call(const gchar* method, GDBusMethodInvocation* invocation) {
  const std::string name = method;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(name);
  }
  // Names other than ReadOne also select read here, but the next branch rejects every name except
  // Read.
  const Answer& answer = name == "ReadOne" ? script_.read_one : script_.read;
  if (name != "ReadOne" && name != "Read") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "the test portal does not serve this method");
  } else if (answer.kind == Answer::Kind::Value) {
    GVariant* parsed = parse(answer.value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", parsed));
    g_variant_unref(parsed);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "the test portal has no such setting");
  }
}

}  // namespace launch_test
