#pragma once
// Publishes the application's accessibility tree on the accessibility bus (AT-SPI 2), so
// that screen readers and other assistive technology read and press its controls.
//
// The bus connection lives on a thread of its own with its own GLib main context. The UI
// thread hands it each new tree over a channel; the thread answers reads from the last tree
// it got and emits the events between trees. A press (Action.DoAction) comes back to the UI
// thread over a second channel and is run there, as a keyboard activation is. Without an
// accessibility bus on the session bus the thread ends at once: nothing is published and
// the UI thread's hand-overs are dropped.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kavra_ui/a11y/access_node.h"
#include "kavra_ui/app/app.h"
#include "kavra_ui/atspi/tree.h"
#include "kavra_ui/bus/bus.h"
#include "kavra_ui/sync/channel.h"

namespace kavra_ui::atspi {

// A press of a control, answered with whether the control ran.
struct Press {
  bus::BusCall call;
  std::string control_id;
};

class Bridge {
 public:
  // `wake` runs on the bridge's thread after a press was sent to the UI thread.
  static std::unique_ptr<Bridge> start(std::function<void()> wake);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  // False once the bridge found no accessibility bus: the caller need not build trees.
  bool publishing() const { return snapshots_.has_value(); }
  // UI thread, after a frame: hands over the tree when it or the window's place changed.
  void publish(const std::optional<a11y::AccessNode>& tree, const WindowPlace& place);
  // UI thread: runs the presses that arrived; answers whether any ran.
  bool serve(app::App& host);

  struct Impl;

 private:
  Bridge(std::unique_ptr<Impl> impl, sync::Sender<Snapshot> snapshots, sync::Receiver<Press> presses);

  std::unique_ptr<Impl> impl_;
  std::optional<sync::Sender<Snapshot>> snapshots_;
  sync::Receiver<Press> presses_;
  std::optional<std::optional<a11y::AccessNode>> last_tree_;
  WindowPlace last_place_;
};

}  // namespace kavra_ui::atspi
