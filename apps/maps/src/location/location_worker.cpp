#include "location/location_worker.h"

#include <glib.h>
#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

namespace maps {

kavra_ui::sync::Receiver<LocationOutcome> spawn_location_worker(LocationSettings settings) {
  auto [tx, rx] = kavra_ui::sync::channel<LocationOutcome>();
  // The spawner's own end: it reports a thread that never started.
  const kavra_ui::sync::Sender<LocationOutcome> own = tx;
  try {
    std::thread([tx = std::move(tx), settings = std::move(settings)]() mutable {
      pthread_setname_np(pthread_self(), "maps-location");
      location_worker(std::move(tx), std::move(settings));
    }).detach();
  } catch (const std::system_error&) {
    own.send(std::unexpected(std::string("failed to spawn location worker thread")));
  }
  return std::move(rx);
}

void location_worker(kavra_ui::sync::Sender<LocationOutcome> tx, LocationSettings settings) {
  // A GLib main context cannot fail to be made, so there is no runtime error to report.
  g_autoptr(GMainContext) runtime = g_main_context_new();
  g_main_context_push_thread_default(runtime);
  LocationOutcome outcome = locate_fix(settings);
  // Let what the closed connection still has queued run before the context goes.
  while (g_main_context_iteration(runtime, FALSE)) {
  }
  g_main_context_pop_thread_default(runtime);
  tx.send(std::move(outcome));
}

std::string location_error_text(const PortalError& error) {
  return error.kind == PortalErrorKind::Refused ? "permission denied" : error.text;
}

}  // namespace maps
