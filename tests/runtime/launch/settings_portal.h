#pragma once
// A Settings portal for the tests: it serves the published interface description on a bus
// under the portal's name (with ReadOne added when the script answers it, as newer portals
// do), answers "org.freedesktop.appearance" "color-scheme" as the script says, records the
// methods called, and emits SettingChanged on request.

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launch_test {

// How the portal answers one method: not served at all (the bus answers that the method is
// unknown), with a D-Bus error, or with a value in GVariant text form ("uint32 1").
struct Answer {
  enum class Kind { Missing, Fails, Value };
  Kind kind = Kind::Missing;
  std::string value;
};

struct SettingsScript {
  Answer read_one;
  Answer read;
};

class SettingsPortal {
 public:
  SettingsPortal(const std::string& bus_address, SettingsScript script);
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  std::vector<std::string> calls() const;
  // Emits SettingChanged with the value in GVariant text form.
  void emit_changed(const std::string& ns, const std::string& key, const std::string& value);

  // Used by the D-Bus callback, on the portal's own thread.
  void handle_call(const gchar* method, GDBusMethodInvocation* invocation);

 private:
  void stop();

  SettingsScript script_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::thread thread_;
};

}  // namespace launch_test
