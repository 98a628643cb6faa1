#include "support/private_bus.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace kavra_test {
namespace {

std::filesystem::path make_temp_dir() {
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("kavra-bus-XXXXXX", &error);
  if (dir == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("private bus: no temporary directory: " + message);
  }
  std::filesystem::path path(dir);
  g_free(dir);
  return path;
}

// Reads the address line the daemon prints once it listens.
std::string read_address_line(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

PrivateBus::PrivateBus(const std::vector<std::filesystem::path>& service_dirs) : dir_(make_temp_dir()) {
  const std::filesystem::path config = dir_ / "bus.conf";
  std::string services;
  for (const auto& service_dir : service_dirs) services += fmt::format("  <servicedir>{}</servicedir>\n", service_dir.string());
  std::ofstream(config) << fmt::format(
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:path={}</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "{}"
      "  <policy context=\"default\">\n"
      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "    <allow eavesdrop=\"true\"/>\n"
      "    <allow own=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n",
      (dir_ / "bus").string(), services);

  const std::string config_arg = "--config-file=" + config.string();
  gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(config_arg.c_str()),
                   const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address"),
                   nullptr};
  int out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(
          nullptr, argv, nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &pid_, nullptr, &out, nullptr, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("private bus: dbus-daemon did not start: " + message);
  }
  address_ = read_address_line(out);
  close(out);
  if (address_.empty()) {
    stop();
    throw std::runtime_error("private bus: dbus-daemon printed no address");
  }
}

PrivateBus::~PrivateBus() { stop(); }

void PrivateBus::stop() {
  if (pid_ != 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string PrivateBus::unused_address() const {
  return "unix:path=" + (dir_ / "nothing-listens-here").string();
}

GDBusConnection* connect_to_bus(const std::string& address, const std::string& who) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(who + ": no bus: " + message);
  }
  return bus;
}

}  // namespace kavra_test
