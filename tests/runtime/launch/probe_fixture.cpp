/*
 * Helpers that let the launch tests drive the probe: a synchronous D-Bus client on the fixture's
 * private bus, builders for the GVariant parameters the probe's methods take, readers of its JSON
 * resource listing, and launching and window handling on the virtual display. Each bus call
 * returns a heap CallResult that owns the reply and unrefs it when destroyed, so a caller reads
 * value only while the result lives. launch starts from the fixture's own display, bus and data
 * directory and lets a test's env replace any of them.
 */
#include "probe_fixture.h"

#include <X11/Xlib.h>

#include <sstream>
#include <thread>

namespace probe_test {

using namespace std::chrono_literals;

CallResult::~CallResult() {
  if (value) g_variant_unref(value);
}

BusClient::BusClient(const std::string& address) {
  GError* error = nullptr;
  // Registers as a message-bus client on the private address so calls to org.freedesktop.DBus and
  // to well-known names work. On failure the test is marked failed, but the object stays usable:
  // every later call answers with an error.
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
}

BusClient::~BusClient() {
  if (connection_) g_object_unref(connection_);
}

std::unique_ptr<CallResult> BusClient::call(const char* destination, const char* path, const char* interface,
                                            const char* method, GVariant* parameters) {
  auto out = std::make_unique<CallResult>();
  if (!connection_) {
    // The floating parameter the call would have consumed is sunk and released here, so giving up
    // without a connection leaks nothing.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    out->error = "no connection to the bus";
    return out;
  }
  GError* error = nullptr;
  // NO_AUTO_START makes a name nobody owns an error instead of starting a service, and each call
  // is bounded by 10000 ms. On error the message is kept and value stays null, so ok() is false.
  out->value = g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters, nullptr,
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (!out->value) {
    out->error = error->message;
    g_error_free(error);
  }
  return out;
}

std::unique_ptr<CallResult> BusClient::app_call(const char* interface, const char* method, GVariant* parameters) {
  return call(app_id, object_path, interface, method, parameters);
}

// Asks NameHasOwner every 20 ms until the deadline. A failed call counts as not owned, so a
// briefly unreachable bus only delays the answer.
bool BusClient::wait_for_name(const char* name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", name));
    gboolean has = FALSE;
    if (reply->ok()) g_variant_get(reply->value, "(b)", &has);
    if (has) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

pid_t BusClient::name_owner_pid(const char* name) {
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", name));
  guint32 pid = 0;
  if (reply->ok()) g_variant_get(reply->value, "(u)", &pid);
  return static_cast<pid_t>(pid);
}

bool BusClient::connected(pid_t pid) {
  auto names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
  if (!names->ok()) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(names->value, "(as)", &iter);
  bool found = false;
  const gchar* name = nullptr;
  while (!found && g_variant_iter_next(iter, "&s", &name)) found = name[0] == ':' && name_owner_pid(name) == pid;
  g_variant_iter_free(iter);
  return found;
}

GVariant* bytes_variant(std::string_view bytes) {
  // Element size 1: the bytes go into an ay value as they are, with no terminating zero.
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// Builds (sava{sv}): the action name, an optional single string parameter wrapped in a variant,
// and platform data that holds invocation-token only when a token is given.
GVariant* activate(const char* name, std::optional<std::string> text, std::optional<std::string> token) {
  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
  if (text) g_variant_builder_add(&params, "v", g_variant_new_string(text->c_str()));
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  if (token) g_variant_builder_add(&platform, "{sv}", "invocation-token", bytes_variant(*token));
  return g_variant_new("(sava{sv})", name, &params, &platform);
}

nlohmann::json list_resources(BusClient& bus) {
  // Up to 50 resources from an empty cursor. The checks for a complete listing and an empty cursor
  // make sure one page held all of it.
  auto reply = bus.app_call(shell, "ListResources", g_variant_new("(su)", "", 50u));
  EXPECT_TRUE(reply->ok()) << reply->error;
  if (!reply->ok()) return nullptr;
  const gchar* json = nullptr;
  const gchar* cursor = nullptr;
  gboolean complete = FALSE;
  g_variant_get(reply->value, "(&s&sb)", &json, &cursor, &complete);
  EXPECT_TRUE(complete);
  EXPECT_STREQ(cursor, "");
  return nlohmann::json::parse(json);
}

std::map<std::string, std::string> note_names(const nlohmann::json& resources) {
  std::map<std::string, std::string> out;
  if (!resources.is_array() || resources.empty()) return out;
  // Only the first resource's children are read, id to name. An empty or non-array listing gives
  // an empty map.
  for (const auto& child : resources[0]["children"]) out[child["id"]] = child["name"];
  return out;
}

std::unique_ptr<support::ChildProcess> ProbeUnderDisplay::launch(std::vector<std::string> args,
                                                                 const std::map<std::string, std::string>& env) {
  // Entries in env replace these defaults by name. The data directory sits inside the fixture's
  // temporary directory, so it stays the same across launches within one test.
  std::map<std::string, std::string> all{{"DISPLAY", display.name()},
                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"SDL_VIDEODRIVER", "x11"}};
  for (const auto& [name, value] : env) all[name] = value;
  return std::make_unique<support::ChildProcess>(probe_program, args, all, dir.path());
}

std::optional<std::string> ProbeUnderDisplay::xdotool(const std::vector<std::string>& args) {
  support::ChildProcess tool("xdotool", args, {{"DISPLAY", display.name()}}, dir.path());
  const auto status = tool.wait_for(30s);
  if (!status) {
    std::string command;
    for (const auto& a : args) command += " " + a;
    ADD_FAILURE() << "xdotool" << command << " did not end within 30 s";
  }
  // A timeout leaves status empty, which also compares unequal to 0, so it ends here after the
  // failure was recorded.
  if (status != 0) return std::nullopt;
  return tool.stdout_text();
}

std::vector<std::string> ProbeUnderDisplay::windows_named(const std::string& title) {
  const auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
  std::vector<std::string> ids;
  if (!found) return ids;
  std::istringstream lines(*found);
  for (std::string id; lines >> id;) ids.push_back(id);
  return ids;
}

bool ProbeUnderDisplay::close_window(const std::string& window) {
  Display* x = XOpenDisplay(display.name().c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, as a window manager sends it, so the
  // window itself decides whether to close. XFlush makes sure the event leaves before the
  // connection is closed.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
  XFlush(x);
  XCloseDisplay(x);
  return sent;
}

}  // namespace probe_test
