#pragma once
// What wakes an event loop when a value arrives for it. A loop installs its waker on its own
// thread; from then on every channel that is polled (`try_recv`) on that thread calls it on
// each send and when its last sender goes, so the loop can sleep until then instead of
// polling.

#include <functional>
#include <memory>

namespace kavra_ui::sync {

// Called on the sending thread; it must only signal the loop, never block.
using Waker = std::shared_ptr<const std::function<void()>>;

// The waker installed on the calling thread; empty outside an event loop.
const Waker& thread_waker();

// Installs a waker on the calling thread for the scope's life.
class ScopedThreadWaker {
 public:
  explicit ScopedThreadWaker(Waker waker);
  ~ScopedThreadWaker();
  ScopedThreadWaker(const ScopedThreadWaker&) = delete;
  ScopedThreadWaker& operator=(const ScopedThreadWaker&) = delete;

 private:
  Waker previous_;
};

}  // namespace kavra_ui::sync
