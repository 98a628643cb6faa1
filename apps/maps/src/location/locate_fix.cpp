// One session of the desktop's Location portal over GDBus.

#include <fmt/format.h>
#include <gio/gio.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "location/location_worker.h"

namespace maps {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kLocationInterface = "org.freedesktop.portal.Location";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr std::uint32_t kAccuracyExact = 5;
constexpr std::uint32_t kResponseSuccess = 0;

struct CloseBus {
  void operator()(GDBusConnection* bus) const {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
};

// A connection of the request's own, so that nothing outlives the request.
using Bus = std::unique_ptr<GDBusConnection, CloseBus>;

PortalError client_error(const GError* error) { return {PortalErrorKind::Client, error->message}; }

// Fresh for every call that takes one; only characters an object path allows.
std::string fresh_token() {
  g_autofree gchar* uuid = g_uuid_string_random();
  std::string token = "kavra_maps_";
  for (const gchar* c = uuid; *c != '\0'; ++c) token += *c == '-' ? '_' : *c;
  return token;
}

// The path the portal gives the request object of a call made with `token`.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

GVariant* vardict(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

GVariant* call_portal(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* args,
                      const char* reply_type, GError** error) {
  return g_dbus_connection_call_sync(bus, kPortalName, path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

// The bus and the portal's Location interface; reading its "version" shows the portal is there.
std::expected<Bus, std::string> connect_portal(const LocationSettings& settings) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = settings.bus_address.empty()
                                  ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                                  : g_strdup(settings.bus_address.c_str());
  if (address == nullptr) return std::unexpected(std::string(error->message));
  Bus bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) return std::unexpected(std::string(error->message));
  g_autoptr(GVariant) version = call_portal(bus.get(), kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", kLocationInterface, "version"), "(v)", &error);
  if (version == nullptr) return std::unexpected(std::string(error->message));
  return bus;
}

// What the wait for the first fix has seen. It lives on wait_for_fix's stack: every callback
// that points at it has run, been cancelled or been unsubscribed before it goes.
struct FixWait {
  GMainLoop* loop = nullptr;
  std::string session;
  std::string request;  // where the portal answers Start by the request-path convention
  // The path Start returned; a portal may choose its own, and answer on it at once.
  std::optional<std::string> returned_request;
  // Responses on other paths that came before Start returned: one may be ours.
  std::vector<std::pair<std::string, guint32>> early_responses;
  bool start_pending = true;  // the Start call has not come back yet
  bool started = false;       // Start failed, or its Response came
  std::optional<PortalError> start_error;
  bool stream_ended = false;  // the first update came, or the stream ended without one
  std::optional<LocationFix> fix;
  bool timed_out = false;

  // A refused or cancelled Start ends the wait at once: no update follows a refusal.
  bool done() const { return started && (stream_ended || refused()); }
  bool refused() const { return start_error && start_error->kind == PortalErrorKind::Refused; }
  void settle() {
    if (done() || timed_out) g_main_loop_quit(loop);
  }
};

FixWait& wait_of(gpointer data) { return *static_cast<FixWait*>(data); }

void take_response(FixWait& w, guint32 response) {
  w.started = true;
  if (response != kResponseSuccess) {
    w.start_error = PortalError{PortalErrorKind::Refused, fmt::format("the request ended with response {}", response)};
  }
  w.settle();
}

// Subscribed on every request path of the portal before Start goes out, so that an answer
// that comes before the Start reply names its path is kept rather than missed.
void on_response(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  FixWait& w = wait_of(data);
  if (w.started || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 0;
  g_variant_get_child(params, 0, "u", &response);
  if (path == w.request || path == w.returned_request) {
    take_response(w, response);
  } else if (!w.returned_request) {
    w.early_responses.emplace_back(path, response);
  }
}

guint subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member, const char* path,
                const char* arg0, GDBusSignalCallback callback, FixWait* w) {
  return g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
                                            callback, w, nullptr);
}

void on_start_reply(GObject* source, GAsyncResult* result, gpointer data) {
  FixWait& w = wait_of(data);
  w.start_pending = false;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || w.started) return;
    w.started = true;
    w.start_error = client_error(error);
    w.settle();
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the request-path convention choose the path themselves.
  w.returned_request = handle;
  if (w.started) return;
  for (const auto& [path, response] : w.early_responses) {
    if (path == handle) {
      take_response(w, response);
      break;
    }
  }
  w.early_responses.clear();
}

void end_stream(FixWait& w) {
  if (w.stream_ended) return;
  w.stream_ended = true;
  w.settle();
}

void on_update(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer data) {
  FixWait& w = wait_of(data);
  if (w.stream_ended || !g_variant_is_of_type(params, G_VARIANT_TYPE("(oa{sv})"))) return;
  const gchar* session = nullptr;
  g_autoptr(GVariant) location = nullptr;
  g_variant_get(params, "(&o@a{sv})", &session, &location);
  LocationFix fix;
  if (w.session != session || !g_variant_lookup(location, "Latitude", "d", &fix.latitude) ||
      !g_variant_lookup(location, "Longitude", "d", &fix.longitude) ||
      !g_variant_lookup(location, "Accuracy", "d", &fix.accuracy)) {
    return;
  }
  w.fix = fix;
  end_stream(w);
}

// The portal closed the session: no update will follow.
void on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
  end_stream(wait_of(data));
}

// The portal left the bus: no update will follow.
void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      gpointer data) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* new_owner = nullptr;
  g_variant_get_child(params, 2, "&s", &new_owner);
  if (*new_owner == '\0') end_stream(wait_of(data));
}

void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) { end_stream(wait_of(data)); }

gboolean on_timeout(gpointer data) {
  FixWait& w = wait_of(data);
  if (!w.done()) w.timed_out = true;
  w.settle();
  return G_SOURCE_REMOVE;
}

LocationOutcome outcome_of(const FixWait& w) {
  if (w.timed_out) return std::unexpected(std::string("timed out waiting for a location fix"));
  if (w.start_error) return std::unexpected(location_error_text(*w.start_error));
  if (!w.fix) return std::unexpected(std::string("no location fix available"));
  return *w.fix;
}

// Starts the session and waits, side by side and within `timeout` in all, for the Response
// to Start and for the first update (or the end of the updates).
LocationOutcome wait_for_fix(GDBusConnection* bus, const std::string& session, std::chrono::milliseconds timeout) {
  g_autoptr(GMainContext) context = g_main_context_ref_thread_default();
  g_autoptr(GMainLoop) loop = g_main_loop_new(context, FALSE);
  FixWait w;
  w.loop = loop;
  w.session = session;
  const std::string handle_token = fresh_token();
  w.request = request_path(bus, handle_token);

  // Everything is subscribed before Start goes out, so that no early answer is missed.
  const std::vector<guint> subscriptions{
      subscribe(bus, kPortalName, kLocationInterface, "LocationUpdated", kPortalPath, nullptr, on_update, &w),
      subscribe(bus, kPortalName, kRequestInterface, "Response", nullptr, nullptr, on_response, &w),
      subscribe(bus, kPortalName, kSessionInterface, "Closed", session.c_str(), nullptr, on_session_closed, &w),
      subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                kPortalName, on_owner_changed, &w),
  };
  const gulong closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), &w);

  g_autoptr(GSource) timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, on_timeout, &w, nullptr);
  g_source_attach(timer, context);

  g_autoptr(GCancellable) cancel = g_cancellable_new();
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kLocationInterface, "Start",
                         g_variant_new("(os@a{sv})", session.c_str(), "",
                                       vardict({{"handle_token", g_variant_new_string(handle_token.c_str())}})),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel, on_start_reply, &w);

  g_main_loop_run(w.loop);
  LocationOutcome outcome = outcome_of(w);

  g_source_destroy(timer);
  g_cancellable_cancel(cancel);
  while (w.start_pending) g_main_context_iteration(context, TRUE);
  for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
  g_signal_handler_disconnect(bus, closed_handler);
  while (g_main_context_iteration(context, FALSE)) {
  }
  return outcome;
}

}  // namespace

LocationOutcome locate_fix(const LocationSettings& settings) {
  auto bus = connect_portal(settings);
  if (!bus) return std::unexpected("location portal unavailable: " + bus.error());

  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) created = call_portal(
      bus->get(), kPortalPath, kLocationInterface, "CreateSession",
      g_variant_new("(@a{sv})", vardict({{"session_handle_token", g_variant_new_string(fresh_token().c_str())},
                                         {"accuracy", g_variant_new_uint32(kAccuracyExact)}})),
      "(o)", &error);
  if (created == nullptr) return std::unexpected(location_error_text(client_error(error)));
  const gchar* session = nullptr;
  g_variant_get(created, "(&o)", &session);

  LocationOutcome outcome = wait_for_fix(bus->get(), session, settings.fix_timeout);

  // Closing is owed whatever the outcome; a failure to close changes nothing.
  g_autoptr(GVariant) closed = call_portal(bus->get(), session, kSessionInterface, "Close", nullptr, "()", nullptr);
  return outcome;
}

}  // namespace maps
