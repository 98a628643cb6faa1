#pragma once
// A Location portal for the tests: it serves the published interface descriptions on a bus
// under the portal's name, records every call with its options, and plays a script after
// each Start call.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "location/location_worker.h"

namespace maps::test {

struct PortalEvent {
  enum class Kind {
    ReplyToStart,  // return the request's path from the Start call
    FailStart,     // answer the Start call with a D-Bus error instead
    Respond,       // emit the request's Response with `response`
    Update,        // emit LocationUpdated with the script's fix
    CloseSession,  // emit the session's Closed signal
    LeaveBus,      // give up the portal's name
  };
  Kind kind;
  std::uint32_t response = 0;
  std::chrono::milliseconds delay{0};  // waited before this event
};

struct PortalScript {
  std::vector<PortalEvent> after_start;
  // When not empty, CreateSession fails with this message.
  std::string create_session_error;
  // Answer Start on a request path of the portal's own, as portals before the path
  // convention did.
  bool own_request_path = false;
  LocationFix fix{48.137, 11.575, 12.5};
};

struct OptionValue {
  std::string type;   // the D-Bus signature of the value
  std::string value;  // a string's own text, anything else printed
  bool operator==(const OptionValue&) const = default;
};

struct PortalCall {
  std::string method;
  std::string object_path;     // the object that was called
  std::string session_handle;  // Start's first argument
  std::string parent_window;   // Start's second argument
  std::map<std::string, OptionValue> options;
  std::string returned_path;  // the session or request path the portal answered
};

class TestPortal {
 public:
  TestPortal(std::string bus_address, PortalScript script);
  ~TestPortal();
  TestPortal(const TestPortal&) = delete;
  TestPortal& operator=(const TestPortal&) = delete;

  std::vector<PortalCall> calls() const;
  std::vector<PortalCall> calls_of(const std::string& method) const;

  // Used by the D-Bus callbacks, on the portal's own thread.
  void handle_call(const gchar* sender, const gchar* object_path, const gchar* interface, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* invocation);

 private:
  // One Start call whose script is being played.
  struct Play {
    TestPortal* portal;
    GDBusMethodInvocation* invocation;  // until the script answers the call
    std::string sender;
    std::string session;
    std::string request;
    std::size_t next = 0;
  };

  void run(const std::string& bus_address, std::promise<std::string>& ready);
  void setup(const std::string& bus_address);
  void teardown();
  void create_session(const gchar* sender, GVariant* params, GDBusMethodInvocation* invocation);
  void start(const gchar* sender, GVariant* params, GDBusMethodInvocation* invocation);
  void close_session(const gchar* object_path, GDBusMethodInvocation* invocation);
  void play(Play* play);
  void perform(Play* play, const PortalEvent& event);
  static gboolean play_next(gpointer data);
  void record(PortalCall call);

  PortalScript script_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* location_xml_ = nullptr;
  GDBusNodeInfo* session_xml_ = nullptr;
  std::vector<guint> registrations_;
  std::vector<std::unique_ptr<Play>> plays_;
  int own_requests_ = 0;
  mutable std::mutex mutex_;
  std::vector<PortalCall> calls_;
  std::thread thread_;
};

}  // namespace maps::test
