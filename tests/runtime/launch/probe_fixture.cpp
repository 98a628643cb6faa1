#include "probe_fixture.h"

#include <thread>

namespace probe_test {

using namespace std::chrono_literals;

CallResult::~CallResult() {
  if (value) g_variant_unref(value);
}

BusClient::BusClient(const std::string& address) {
  GError* error = nullptr;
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
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    out->error = "no connection to the bus";
    return out;
  }
  GError* error = nullptr;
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

GVariant* bytes_variant(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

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
  for (const auto& child : resources[0]["children"]) out[child["id"]] = child["name"];
  return out;
}

std::unique_ptr<support::ChildProcess> ProbeUnderDisplay::launch(std::vector<std::string> args) {
  return std::make_unique<support::ChildProcess>(
      probe_program, args,
      std::map<std::string, std::string>{{"DISPLAY", display.name()},
                                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                         {"XDG_DATA_HOME", (dir / "data").string()},
                                         {"SDL_VIDEODRIVER", "x11"}},
      dir.path());
}

std::optional<std::string> ProbeUnderDisplay::xdotool(const std::vector<std::string>& args) {
  support::ChildProcess tool("xdotool", args, {{"DISPLAY", display.name()}}, dir.path());
  const auto status = tool.wait_for(30s);
  if (!status) {
    std::string command;
    for (const auto& a : args) command += " " + a;
    ADD_FAILURE() << "xdotool" << command << " did not end within 30 s";
  }
  if (status != 0) return std::nullopt;
  return tool.stdout_text();
}

}  // namespace probe_test
