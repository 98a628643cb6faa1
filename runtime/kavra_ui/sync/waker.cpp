#include "kavra_ui/sync/waker.h"

#include <utility>

namespace kavra_ui::sync {

namespace {

// One per thread, in this library only, so that the application, the runtime and the window
// module all see the same one.
thread_local Waker current;

}  // namespace

const Waker& thread_waker() { return current; }

ScopedThreadWaker::ScopedThreadWaker(Waker waker) : previous_(std::exchange(current, std::move(waker))) {}

ScopedThreadWaker::~ScopedThreadWaker() { current = std::move(previous_); }

}  // namespace kavra_ui::sync
