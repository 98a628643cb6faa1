/*
 * Runs the session-bus connection on its own thread. BusThread::start spawns the thread, which
 * connects, reads the portal colour scheme, exports the application's objects and claims its name.
 * It reports the outcome through a promise that start waits on, then runs its own GLib loop until
 * the destructor queues a quit. Method calls and scheme changes arrive as callbacks on that loop
 * and go to the UI thread as BusMessages, each call wrapped in a BusCall so that it is answered
 * once. After the loop, the name is released, the objects are unregistered, pending calls are
 * drained and the connection is flushed.
 */
#include "kavra_ui/bus/bus.h"

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "kavra_ui/bus/glib_owned.h"

namespace kavra_ui::bus {

using launch::ThemeChoice;

namespace {

// GDBus exports these interfaces and lets through to on_method_call only the methods and argument
// types listed here; it refuses any other call itself.
constexpr const char* introspection_xml = R"(<node>
  <interface name='org.freedesktop.Application'>
    <method name='Activate'>
      <arg type='a{sv}' name='platform_data' direction='in'/>
    </method>
    <method name='ActivateAction'>
      <arg type='s' name='action_name' direction='in'/>
      <arg type='av' name='parameter' direction='in'/>
      <arg type='a{sv}' name='platform_data' direction='in'/>
    </method>
  </interface>
  <interface name='so.kavra.Toolkit.Shell1'>
    <method name='ListResources'>
      <arg type='s' name='cursor' direction='in'/>
      <arg type='u' name='limit' direction='in'/>
      <arg type='s' name='resources' direction='out'/>
      <arg type='s' name='next_cursor' direction='out'/>
      <arg type='b' name='complete' direction='out'/>
    </method>
    <method name='ResolveResource'>
      <arg type='s' name='uri' direction='in'/>
      <arg type='b' name='found' direction='out'/>
      <arg type='s' name='resource' direction='out'/>
    </method>
    <method name='InvokeAction'>
      <arg type='s' name='kind' direction='in'/>
      <arg type='ay' name='payload' direction='in'/>
    </method>
    <method name='TakeInvocationResult'>
      <arg type='ay' name='token' direction='in'/>
      <arg type='b' name='ready' direction='out'/>
      <arg type='b' name='ok' direction='out'/>
      <arg type='s' name='text' direction='out'/>
    </method>
  </interface>
</node>)";

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";

// The portal answers 1 for a dark preference, 2 for light and 0 for none, in as many
// variants as it wraps it in (the bus bounds their depth).
std::optional<ThemeChoice> scheme_of(GVariant* value) {
  // Each variant layer is unwrapped by one recursive call, so variant(variant(uint32 1)) gives
  // Dark. A non-uint32 gives none, and every uint32 but 1 gives Light.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    g_autoptr(GVariant) inner = g_variant_get_variant(value);
    return scheme_of(inner);
  }
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(value) == 1 ? ThemeChoice::Dark : ThemeChoice::Light;
}

std::optional<ThemeChoice> read_color_scheme(GDBusConnection* connection) {
  // ReadOne is tried first. Only an unknown-method error moves on to Read; any other error,
  // including a reply not of type (v), ends with none. Each try waits at most 1000 ms.
  for (const char* method : {"ReadOne", "Read"}) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(connection, portal_name, portal_path, settings_interface, method,
                                    g_variant_new("(ss)", appearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (!reply) {
      if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) continue;
      return std::nullopt;
    }
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    return scheme_of(value);
  }
  return std::nullopt;
}

enum class NameRequest { Owned, OwnedByAnother, Failed };

constexpr auto owner_wait = std::chrono::seconds(10);
constexpr auto owner_poll = std::chrono::milliseconds(25);

NameRequest request_name(GDBusConnection* connection, const std::string& name) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    spdlog::warn("cannot own bus name {}: {}", name, error->message);
    return NameRequest::Failed;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  // Replies 1 and 4 count as owned and 3 as held by another process; any other reply, like a
  // failed call, is Failed.
  if (result == 1 || result == 4) return NameRequest::Owned;
  return result == 3 ? NameRequest::OwnedByAnother : NameRequest::Failed;
}

// Activates the instance that owns the name (`owner`, its unique name), as the desktop shell
// would; false when it does not take the activation.
bool activate_owner(GDBusConnection* connection, const std::string& owner, const std::string& app_id) {
  g_autoptr(GError) error = nullptr;
  // The call goes to the owner's unique name with empty platform data and no auto-start, waits up
  // to 10 s and accepts any reply type; only a failed call counts as refusal.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, owner.c_str(), object_path_for(app_id).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (!reply) {
    spdlog::warn("the running instance of {} did not take the activation: {}", app_id, error->message);
    return false;
  }
  return true;
}

void release_name(GDBusConnection* connection, const std::string& name) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "ReleaseName", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) spdlog::warn("cannot release bus name {}: {}", name, error->message);
}

// The unique name of the name's owner; empty when there is none.
std::string name_owner(GDBusConnection* connection, const std::string& name) {
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // Errors are not reported: no owner and a failed call both give an empty string, which
  // hand_off_or_own reads as no one to offer.
  if (!reply) return {};
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  // owner points into reply, and it is copied into the returned string before reply is released.
  return owner;
}

// Another process holds the name. One that shows its window takes the activation; one that
// is closing refuses it and gives the name up before its window goes, so the name is asked
// for again until it is free, and each new owner is offered the activation once. Answers
// whether an owner took it; when the name stays with one that does not, this process goes on
// without the name and shows its own window.
bool hand_off_or_own(GDBusConnection* connection, const std::string& app_id, bool& owned) {
  // The whole loop is bounded by owner_wait (10 s) of 25 ms polls.
  const auto give_up = std::chrono::steady_clock::now() + owner_wait;
  std::string offered;
  while (true) {
    const std::string owner = name_owner(connection, app_id);
    // offered holds the last owner asked. If owner A refuses and keeps the name, A is not asked
    // again; if B takes the name after A lets it go, B gets one offer.
    if (!owner.empty() && owner != offered) {
      offered = owner;
      if (activate_owner(connection, owner, app_id)) return true;
    }
    const auto name = request_name(connection, app_id);
    // Owned or Failed ends the loop with no hand-off. owned is set only here, so a time-out leaves
    // it as the caller had it.
    if (name != NameRequest::OwnedByAnother) {
      owned = name == NameRequest::Owned;
      return false;
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      spdlog::warn("bus name {} is owned by another process", app_id);
      return false;
    }
    std::this_thread::sleep_for(owner_poll);
  }
}

// What the bus thread reports back to start through the promise.
struct Started {
  std::optional<ThemeChoice> scheme;
  bool handed_off = false;
};

}  // namespace

// The parameters get a reference of their own, released by ReleaseVariant; the invocation is held
// as given until reply, fail or the destructor answers it.
BusCall::BusCall(GDBusMethodInvocation* invocation, std::string interface, std::string method, GVariant* parameters)
    : invocation_(invocation),
      interface_(std::move(interface)),
      method_(std::move(method)),
      parameters_(g_variant_ref(parameters)) {}

BusCall::BusCall(BusCall&& other) noexcept
    : invocation_(std::exchange(other.invocation_, nullptr)),
      interface_(std::move(other.interface_)),
      method_(std::move(other.method_)),
      parameters_(std::move(other.parameters_)) {}

BusCall::~BusCall() {
  if (invocation_) fail("org.freedesktop.DBus.Error.Failed", "the application is shutting down");
}

void BusCall::ReleaseVariant::operator()(GVariant* value) const { g_variant_unref(value); }

void BusCall::reply(GVariant* value) {
  if (!invocation_) return;
  // exchange clears invocation_ before the return consumes it, so a later reply, fail or
  // destructor does nothing.
  g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), value);
}

void BusCall::fail(const std::string& error_name, const std::string& message) {
  if (!invocation_) return;
  g_dbus_method_invocation_return_dbus_error(std::exchange(invocation_, nullptr), error_name.c_str(), message.c_str());
}

struct BusThread::Impl {
  Impl(BusOptions options_, sync::Sender<BusMessage> sender_, std::function<void()> wake_)
      : options(std::move(options_)), sender(std::move(sender_)), wake(std::move(wake_)) {}

  BusOptions options;
  sync::Sender<BusMessage> sender;
  std::function<void()> wake;
  // context is declared before loop because the loop is built on it and members are initialised in
  // order; the loop runs on this context, not the global default.
  GlibOwned<GMainContext, &g_main_context_unref> context{g_main_context_new()};
  GlibOwned<GMainLoop, &g_main_loop_unref> loop{g_main_loop_new(context.get(), FALSE)};
  std::thread thread;

  void send(BusMessage message) {
    // wake runs only when send reports that the message was taken.
    if (sender.send(std::move(message))) wake();
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // The size is checked before any BusCall exists, so an oversized call is answered here on the
    // bus thread and never queued. An argument of 2 MB gets LimitsExceeded, with both sizes in the
    // message.
    if (const gsize size = g_variant_get_size(parameters); size > max_call_bytes) {
      const auto message =
          fmt::format("{}.{}: the call's arguments take {} bytes, more than the {} this application takes", interface,
                      method, size, max_call_bytes);
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.LimitsExceeded",
                                                 message.c_str());
      return;
    }
    static_cast<Impl*>(self)->send(BusCall(invocation, interface, method, parameters));
  }

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self) {
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    // The subscription already matches the appearance namespace as the first argument; the key is
    // checked here, and values scheme_of cannot read are dropped.
    if (g_strcmp0(ns, appearance) == 0 && g_strcmp0(key, "color-scheme") == 0) {
      if (auto scheme = scheme_of(value)) static_cast<Impl*>(self)->send(ColorSchemeChanged{*scheme});
    }
  }

  // Runs on the bus thread until the loop is quit.
  void run(std::promise<std::optional<Started>>& started) {
    // Being the thread-default context while serve runs makes GDBus dispatch the callbacks
    // registered in serve on this thread's loop.
    g_main_context_push_thread_default(context.get());
    serve(started);
    g_main_context_pop_thread_default(context.get());
  }

  void serve(std::promise<std::optional<Started>>& started) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
      spdlog::info("no session bus: {}", error->message);
      // start is waiting on the promise, and none makes it return null.
      started.set_value(std::nullopt);
      return;
    }
    std::optional<ThemeChoice> scheme;
    guint subscription = 0;
    if (options.follow_color_scheme) {
      // The scheme is read before subscribing, so a change between the two is not seen until the
      // next change.
      scheme = read_color_scheme(connection);
      subscription = g_dbus_connection_signal_subscribe(connection, portal_name, settings_interface, "SettingChanged",
                                                        portal_path, appearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &Impl::on_setting_changed, this, nullptr);
    }
    std::vector<guint> registrations;
    g_autoptr(GDBusNodeInfo) node = nullptr;
    bool handed_off = false;
    bool owned = false;
    if (options.export_app) {
      node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
      static const GDBusInterfaceVTable vtable{&Impl::on_method_call, nullptr, nullptr, {}};
      const auto path = object_path_for(options.app_id);
      // Each interface in introspection_xml is registered on its own at the app id's path; a
      // refused one is logged and the rest still go out.
      for (GDBusInterfaceInfo** info = node->interfaces; *info; ++info) {
        g_autoptr(GError) refused = nullptr;
        const guint id =
            g_dbus_connection_register_object(connection, path.c_str(), *info, &vtable, this, nullptr, &refused);
        if (id == 0) {
          spdlog::warn("cannot export {} at {}: {}", (*info)->name, path, refused->message);
        } else {
          registrations.push_back(id);
        }
      }
      // The name is asked for after the objects are exported, so a caller that finds the name also
      // finds them.
      const auto name = request_name(connection, options.app_id);
      owned = name == NameRequest::Owned;
      if (name == NameRequest::OwnedByAnother) {
        if (options.hand_off) {
          handed_off = hand_off_or_own(connection, options.app_id, owned);
        } else {
          spdlog::warn("bus name {} is owned by another process", options.app_id);
        }
      }
    }
    // The value must be set before the loop runs, because start blocks until it is set.
    started.set_value(Started{scheme, handed_off});
    // Handed off: this process ends, the running instance keeps the name.
    if (!handed_off) g_main_loop_run(loop.get());
    // The name goes first, so that a start from now on finds it free and shows its own window.
    if (owned) release_name(connection, options.app_id);
    for (const auto id : registrations) g_dbus_connection_unregister_object(connection, id);
    // Calls that came before are handed on, so that each is answered (refused) rather than
    // left to its caller's time-out.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    // Flushing sends out the replies, refusals and name release queued above before serve returns.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  }
};

std::unique_ptr<BusThread> BusThread::start(BusOptions options, sync::Sender<BusMessage> sender,
                                            std::function<void()> wake) {
  auto impl = std::make_unique<Impl>(std::move(options), std::move(sender), std::move(wake));
  std::promise<std::optional<Started>> started;
  auto ready = started.get_future();
  Impl* raw = impl.get();
  // The thread uses started only until set_value, which ready.get() waits for.
  impl->thread = std::thread([raw, &started] { raw->run(started); });
  auto result = ready.get();
  // The BusThread is built even when no bus was found, so that dropping it still quits and joins
  // the thread.
  std::unique_ptr<BusThread> bus(new BusThread(std::move(impl)));
  if (!result) return nullptr;
  bus->initial_ = result->scheme;
  bus->handed_off_ = result->handed_off;
  return bus;
}

BusThread::BusThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BusThread::~BusThread() {
  // The quit is queued on the bus thread's context and run by its loop; the join then waits for
  // serve's clean-up to finish.
  g_main_context_invoke(
      impl_->context.get(),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop.get());
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string object_path_for(std::string_view app_id) {
  std::string path = "/";
  for (const char c : app_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // ASCII letters and digits stay, '.' becomes '/' and every other byte becomes '_':
    // "so.kavra.my-app" gives "/so/kavra/my_app", and an empty id gives "/".
    path.push_back(c == '.' ? '/' : plain ? c : '_');
  }
  return path;
}

}  // namespace kavra_ui::bus
