#pragma once
// The launcher's session-bus connection. It lives on a thread of its own with its own
// GLib main context; every method call and every colour-scheme change is sent to the UI
// thread over a channel (and the UI thread woken), and answered from there. Nothing is
// shared with the application but that channel.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "kavra_ui/launch/args.h"
#include "kavra_ui/sync/channel.h"

typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace kavra_ui::bus {

// One method call from the bus, to be answered exactly once. Dropping it unanswered
// answers with an error, so that no caller waits for a reply that never comes.
class BusCall {
 public:
  BusCall(GDBusMethodInvocation* invocation, std::string interface, std::string method, GVariant* parameters);
  BusCall(BusCall&& other) noexcept;
  BusCall& operator=(BusCall&&) = delete;
  ~BusCall();

  const std::string& interface() const { return interface_; }
  const std::string& method() const { return method_; }
  GVariant* parameters() const { return parameters_.get(); }

  // `value` is a tuple (floating references are taken); null answers with no values.
  void reply(GVariant* value);
  void fail(const std::string& error_name, const std::string& message);

 private:
  GDBusMethodInvocation* invocation_;
  std::string interface_;
  std::string method_;
  struct ReleaseVariant {
    void operator()(GVariant* value) const;
  };
  std::unique_ptr<GVariant, ReleaseVariant> parameters_;
};

struct ColorSchemeChanged {
  launch::ThemeChoice theme;
};

using BusMessage = std::variant<BusCall, ColorSchemeChanged>;

struct BusOptions {
  std::string app_id;
  // Export org.freedesktop.Application and the resources interface under the app id.
  bool export_app = true;
  // Read and follow the Settings portal's colour scheme.
  bool follow_color_scheme = true;
  // When another process owns the app id: activate it, as the desktop shell would, and
  // leave the name to it (`handed_off`), so that the name stays with the window the user sees.
  bool hand_off = false;
};

class BusThread {
 public:
  // Connects to the session bus; none when there is none (the launcher runs without).
  // `wake` is called on the bus thread after each message is sent.
  static std::unique_ptr<BusThread> start(BusOptions options, sync::Sender<BusMessage> sender,
                                          std::function<void()> wake);
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;
  ~BusThread();

  // The colour scheme the portal gave at start, when it gave one.
  std::optional<launch::ThemeChoice> initial_color_scheme() const { return initial_; }
  // The running instance took the activation: this process has nothing to show.
  bool handed_off() const { return handed_off_; }

  struct Impl;

 private:
  explicit BusThread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::optional<launch::ThemeChoice> initial_;
  bool handed_off_ = false;
};

// The object path for an application id: "so.kavra.maps" gives "/so/kavra/maps".
std::string object_path_for(std::string_view app_id);

inline constexpr const char* shell_interface = "so.kavra.Toolkit.Shell1";

// The most bytes a call's arguments may take. A larger call is refused on the bus thread, so
// that it never holds up the UI thread or reaches the document: the largest any action of the
// shell interface needs is a whole road route stored by "maps.action" (at most 20,000 points
// and 1,000 steps, under 1 MB of JSON); every other action takes a few hundred bytes.
inline constexpr std::size_t max_call_bytes = 1u << 20;

}  // namespace kavra_ui::bus
