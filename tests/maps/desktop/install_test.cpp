// The program as `cmake --install` leaves it in a prefix: the desktop's files validate and
// name the installed program, the program runs from the prefix, and a session bus whose
// service directory is the prefix's starts it to run an action the shell asks for.

#include <signal.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/launch/scenarios.h"
#include "kavra_ui/window/shell_bridge.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The value of `key` in the group `[group]` of a desktop-entry style file; none without one.
std::optional<std::string> entry_value(const std::string& text, const std::string& group, const std::string& key) {
  std::istringstream lines(text);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('[')) {
      current = line;
    } else if (current == "[" + group + "]" && line.starts_with(key + "=")) {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

std::vector<std::string> split_list(const std::string& value) {
  std::vector<std::string> out;
  std::istringstream items(value);
  for (std::string item; std::getline(items, item, ';');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    support::ChildProcess install(KAVRA_CMAKE_COMMAND, {"--install", KAVRA_BINARY_DIR, "--prefix", prefix.string()}, {},
                                  dir.path());
    ASSERT_EQ(install.wait_for(180s), 0) << "cmake --install: " << install.stdout_text() << install.stderr_text();
  }

  // Runs a tool of the system on an installed file; its exit status and output.
  std::pair<std::optional<int>, std::string> run_tool(const std::string& tool, std::vector<std::string> args) {
    support::ChildProcess process(tool, args, {}, dir.path());
    const auto status = process.wait_for(60s);
    return {status, process.stdout_text() + process.stderr_text()};
  }

  fs::path share(std::string_view relative) const { return prefix / "share" / relative; }

  support::TempDir dir{"kavra-install"};
  fs::path prefix = dir / "prefix";
  fs::path program = prefix / "bin" / "kavra-maps";
};

TEST_F(Installed, TheDesktopFilesValidateAndNameTheInstalledProgram) {
  const auto desktop = share("applications/so.kavra.maps.desktop");
  const auto service = share("dbus-1/services/so.kavra.maps.service");
  const auto metainfo = share("metainfo/so.kavra.maps.metainfo.xml");
  for (const auto& file : {desktop, service, metainfo, share("icons/hicolor/scalable/apps/so.kavra.maps.svg")}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  const auto [desktop_status, desktop_report] = run_tool("desktop-file-validate", {desktop.string()});
  EXPECT_EQ(desktop_status, 0) << desktop_report;
  const auto [metainfo_status, metainfo_report] = run_tool("appstreamcli", {"validate", "--no-net", metainfo.string()});
  EXPECT_EQ(metainfo_status, 0) << metainfo_report;

  const auto entry = read_text(desktop);
  EXPECT_EQ(entry_value(entry, "Desktop Entry", "Exec"), program.string());
  EXPECT_EQ(entry_value(entry, "Desktop Entry", "DBusActivatable"), "true");
  EXPECT_EQ(entry_value(entry, "Desktop Entry", "Icon"), "so.kavra.maps");
  const auto categories = split_list(entry_value(entry, "Desktop Entry", "Categories").value_or(""));
  EXPECT_NE(std::ranges::find(categories, "Maps"), categories.end()) << entry;

  const auto bus_service = read_text(service);
  EXPECT_EQ(entry_value(bus_service, "D-BUS Service", "Name"), "so.kavra.maps");
  EXPECT_EQ(entry_value(bus_service, "D-BUS Service", "Exec"), program.string());
}

// Every action the shell may show runs an action of the program without a parameter.
TEST_F(Installed, EveryDesktopActionCallsAnActionOfTheProgram) {
  const auto entry = read_text(share("applications/so.kavra.maps.desktop"));
  const auto actions = split_list(entry_value(entry, "Desktop Entry", "Actions").value_or(""));
  ASSERT_FALSE(actions.empty()) << entry;
  const auto app = maps::app::empty_scenario_app();
  for (const auto& name : actions) {
    EXPECT_TRUE(entry_value(entry, "Desktop Action " + name, "Name")) << name;
    EXPECT_TRUE(kavra_ui::window::action_for_name(app, name)) << name << " names no action of the program";
  }
}

TEST_F(Installed, TheProgramRunsFromThePrefixWithItsOwnLibrary) {
  const auto [status, dynamic] = run_tool("readelf", {"-d", program.string()});
  ASSERT_EQ(status, 0) << dynamic;
  EXPECT_NE(dynamic.find("[$ORIGIN/../lib]"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find(KAVRA_BINARY_DIR), std::string::npos) << "the installed program still looks into the build\n"
                                                               << dynamic;
  EXPECT_TRUE(fs::is_regular_file(prefix / "lib" / "libruntime_dylib.so"));
  auto shot =
      support::run_headless(program, {"--shot", (dir / "shot.png").string(), "--shot-size", "320x200"}, dir.path());
  EXPECT_EQ(shot.wait_for(120s), 0) << shot.stderr_text();
  EXPECT_TRUE(fs::is_regular_file(dir / "shot.png"));
}

// A client of the private bus that lets the bus start services.
class ShellClient {
 public:
  explicit ShellClient(const std::string& address) : connection_(kavra_test::connect_to_bus(address, "shell")) {}
  ~ShellClient() { g_object_unref(connection_); }
  ShellClient(const ShellClient&) = delete;
  ShellClient& operator=(const ShellClient&) = delete;

  // The reply, or the error's text.
  std::expected<GVariant*, std::string> call(const char* destination, const char* path, const char* interface,
                                             const char* method, GVariant* parameters, std::chrono::seconds timeout) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout.count() * 1000), nullptr, &error);
    if (!reply) {
      std::string message = error->message;
      g_error_free(error);
      return std::unexpected(message);
    }
    return reply;
  }

  std::expected<GVariant*, std::string> bus_call(const char* method, GVariant* parameters) {
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters, 10s);
  }

 private:
  GDBusConnection* connection_;
};

class BusActivation : public Installed {
 protected:
  void TearDown() override {
    // The bus started the program; it is ours to end.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto ended = support::wait_until(
        "the bus-started program to end on SIGTERM", [&] { return ::kill(pid, 0) != 0; }, 15s);
    if (!ended) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended);
  }

  pid_t pid = 0;
};

TEST_F(BusActivation, TheBusStartsTheInstalledProgramForAnActionThatThenTakesEffect) {
  kavra_test::PrivateBus bus({share("dbus-1/services")});
  support::VirtualDisplay display;
  ShellClient shell(bus.address());
  // What the started program sees: this display and bus, its data under the test's
  // directory, and web requests refused on this machine.
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] :
       support::window_environment(display, bus.address(), dir.path(),
                                   {{"http_proxy", "http://127.0.0.1:9"}, {"https_proxy", "http://127.0.0.1:9"}})) {
    g_variant_builder_add(&env, "{ss}", key.c_str(), value.c_str());
  }
  auto updated = shell.bus_call("UpdateActivationEnvironment", g_variant_new("(a{ss})", &env));
  ASSERT_TRUE(updated) << updated.error();
  g_variant_unref(*updated);
  auto owned = shell.bus_call("NameHasOwner", g_variant_new("(s)", "so.kavra.maps"));
  ASSERT_TRUE(owned) << owned.error();
  gboolean has_owner = TRUE;
  g_variant_get(*owned, "(b)", &has_owner);
  g_variant_unref(*owned);
  ASSERT_FALSE(has_owner) << "the program runs before the call that should start it";

  GVariantBuilder parameter;
  g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&parameter, "v", g_variant_new_string("museum"));
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  auto activated = shell.call("so.kavra.maps", "/so/kavra/maps", "org.freedesktop.Application", "ActivateAction",
                              g_variant_new("(sava{sv})", "maps.search", &parameter, &platform), 120s);
  // Whatever the call answered, the bus has started the program by now.
  if (auto owner = shell.bus_call("GetConnectionUnixProcessID", g_variant_new("(s)", "so.kavra.maps"))) {
    guint32 owner_pid = 0;
    g_variant_get(*owner, "(u)", &owner_pid);
    g_variant_unref(*owner);
    pid = static_cast<pid_t>(owner_pid);
  }
  ASSERT_TRUE(activated) << "ActivateAction on the program the bus starts: " << activated.error();
  g_variant_unref(*activated);
  ASSERT_GT(pid, 0);

  // The search the action ran is kept in the document as a recent search, by the next tick.
  nlohmann::json resources;
  const auto listed = [&] {
    auto reply = shell.call("so.kavra.maps", "/so/kavra/maps", "so.kavra.Toolkit.Shell1", "ListResources",
                            g_variant_new("(su)", "", 100u), 30s);
    if (!reply) return false;
    const gchar* json = nullptr;
    g_variant_get(*reply, "(&ssb)", &json, nullptr, nullptr);
    resources = nlohmann::json::parse(json);
    g_variant_unref(*reply);
    for (const auto& resource : resources) {
      for (const auto& child : resource["children"]) {
        if (child["id"] == "maps.search-history:museum") return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(support::wait_until("the search among the program's resources", listed)) << resources.dump(1);
  EXPECT_TRUE(fs::exists(dir / "data" / "kavra" / "so.kavra.maps" / "document.sqlite"));

  // Its window is titled as the desktop entry names the program, carries the program's icon for
  // the window manager, and its class is the one the entry names, so that a task bar can match
  // the two.
  const auto entry = read_text(share("applications/so.kavra.maps.desktop"));
  const auto name = entry_value(entry, "Desktop Entry", "Name").value_or("");
  const auto window_class = entry_value(entry, "Desktop Entry", "StartupWMClass");
  ASSERT_TRUE(window_class) << entry;
  const auto [status, props] =
      run_tool("xprop", {"-display", display.name(), "-name", name, "_NET_WM_ICON", "WM_CLASS", "_NET_WM_NAME"});
  EXPECT_EQ(status, 0) << props;
  EXPECT_NE(props.find("Icon (64 x 64)"), std::string::npos) << props;
  EXPECT_NE(props.find(fmt::format("_NET_WM_NAME(UTF8_STRING) = \"{}\"", name)), std::string::npos) << props;
  EXPECT_NE(props.find(fmt::format("WM_CLASS(STRING) = \"{0}\", \"{0}\"", *window_class)), std::string::npos)
      << props;
}

}  // namespace
