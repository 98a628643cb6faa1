#pragma once
// The probe application as a real process under a virtual display and a private session
// bus, a client of that bus, and the desktop's input tool for real pointer and key events.

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace probe_test {

inline constexpr const char* app_id = "so.kavra.probe";
inline constexpr const char* object_path = "/so/kavra/probe";
inline constexpr const char* shell = "so.kavra.Toolkit.Shell1";
inline constexpr const char* application = "org.freedesktop.Application";

inline const std::filesystem::path probe_program = support::built_program("tests/launch_probe");

struct CallResult {
  GVariant* value = nullptr;
  std::string error;
  ~CallResult();
  bool ok() const { return value != nullptr; }
};

class BusClient {
 public:
  explicit BusClient(const std::string& address);
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  std::unique_ptr<CallResult> call(const char* destination, const char* path, const char* interface, const char* method,
                                   GVariant* parameters);
  std::unique_ptr<CallResult> app_call(const char* interface, const char* method, GVariant* parameters);
  bool wait_for_name(const char* name, std::chrono::milliseconds timeout);
  // The process that owns `name`; 0 when none does.
  pid_t name_owner_pid(const char* name);
  // Whether the process is connected to the bus.
  bool connected(pid_t pid);

 private:
  GDBusConnection* connection_ = nullptr;
};

GVariant* bytes_variant(std::string_view bytes);
// The parameters of org.freedesktop.Application.ActivateAction.
GVariant* activate(const char* name, std::optional<std::string> text, std::optional<std::string> token);
// The whole resource listing of the probe (one page).
nlohmann::json list_resources(BusClient& bus);
// The probe's notes: resource id to text.
std::map<std::string, std::string> note_names(const nlohmann::json& resources);

class ProbeUnderDisplay : public testing::Test {
 protected:
  // The probe with these arguments; `env` is added to the environment it gets.
  std::unique_ptr<support::ChildProcess> launch(std::vector<std::string> args = {},
                                                const std::map<std::string, std::string>& env = {});
  // Runs xdotool against the display; its standard output, or none when it failed.
  std::optional<std::string> xdotool(const std::vector<std::string>& args);
  // The mapped windows of that title: a window that is only created is not there yet.
  std::vector<std::string> windows_named(const std::string& title);
  // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
  bool close_window(const std::string& window);

  support::TempDir dir{"kavra-probe"};
  kavra_test::PrivateBus bus;
  support::VirtualDisplay display;
};

}  // namespace probe_test
