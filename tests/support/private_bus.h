#pragma once
// A dbus-daemon of a test's own: its own configuration, socket and address, with the
// activatable services of `service_dirs` only (none by default), ended when the object goes
// (and with the test process, however that ends: see support/child_process.h). Tests running
// side by side never share one.

#include <gio/gio.h>
#include <glib.h>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kavra_test {

class PrivateBus {
 public:
  explicit PrivateBus(const std::vector<std::filesystem::path>& service_dirs = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The address to hand to a D-Bus client.
  const std::string& address() const { return address_; }
  // An address in this bus's own directory at which nothing listens.
  std::string unused_address() const;

 private:
  void stop();

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  // Kept open while the daemon runs, so that it never writes into a closed pipe.
  int output_ = -1;
  std::string address_;
};

// A client connection to `address` for a fake service of a test; throws, naming `who`, when the
// bus cannot be reached.
GDBusConnection* connect_to_bus(const std::string& address, const std::string& who);

}  // namespace kavra_test
