/*
 * Runs a private session dbus-daemon for a test inside a fresh temporary directory. The
 * constructor writes a bus configuration that listens on a socket in that directory and names the
 * given service directories, starts the daemon and takes the first line it prints as the bus
 * address. stop ends the daemon, closes the pipe and removes the directory; connect_to_bus opens a
 * client connection to such an address.
 */
#include "support/private_bus.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/child_process.h"

namespace kavra_test {
namespace {

using namespace std::chrono_literals;

std::filesystem::path make_temp_dir() {
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("kavra-bus-XXXXXX", &error);
  if (dir == nullptr) {
    // The message is copied out before g_error_free releases the error.
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("private bus: no temporary directory: " + message);
  }
  std::filesystem::path path(dir);
  g_free(dir);
  return path;
}

}  // namespace

PrivateBus::PrivateBus(const std::vector<std::filesystem::path>& service_dirs) : dir_(make_temp_dir()) {
  const std::filesystem::path config = dir_ / "bus.conf";
  std::string services;
  for (const auto& service_dir : service_dirs)
    services += fmt::format("  <servicedir>{}</servicedir>\n", service_dir.string());
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the daemon reads it.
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

  try {
    const auto started =
        support::start_process("dbus-daemon", {"--config-file=" + config.string(), "--nofork", "--print-address"},
                               support::StartOptions::server());
    pid_ = started.pid;
    output_ = started.stdout_fd;
    address_ = support::read_line_within(output_, 30s, "address from the private dbus-daemon");
  } catch (const std::exception& e) {
    // A throwing constructor runs no destructor, so stop here ends a daemon already started and
    // removes the directory.
    stop();
    throw std::runtime_error(std::string("private bus: ") + e.what());
  }
}

PrivateBus::~PrivateBus() { stop(); }

// Each handle is reset once released, so a second call finds nothing left to end or close.
void PrivateBus::stop() {
  if (pid_ > 0) support::end_process(pid_, SIGTERM, 5s);
  pid_ = -1;
  if (output_ >= 0) close(output_);
  output_ = -1;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// A socket path inside the bus directory where nothing listens, for tests of a connection that
// fails.
std::string PrivateBus::unused_address() const { return "unix:path=" + (dir_ / "nothing-listens-here").string(); }

GDBusConnection* connect_to_bus(const std::string& address, const std::string& who) {
  GError* error = nullptr;
  // The flags make the connection authenticate as a client and register with the bus as a
  // message-bus connection.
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
