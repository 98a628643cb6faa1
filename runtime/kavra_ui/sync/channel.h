#pragma once
// An unbounded multi-producer, single-consumer channel: the only thing threads share.
//
// Senders are copyable; the receiver is move-only. `try_recv` tells a value, an empty
// queue and disconnection (every sender gone, queue drained) apart. `send` never blocks
// and fails once the receiver is gone. A receiver polled on an event loop's thread wakes
// that loop (sync/waker.h) on every send and when its last sender goes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "kavra_ui/sync/waker.h"

namespace kavra_ui::sync {

enum class TryRecvError { Empty, Disconnected };

namespace detail {

template <typename T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  Waker waker;  // of the loop that last polled the receiver, if any
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  Sender(const Sender& other) : Sender(other.shared_) {}
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { release(); }

  // Answers false (and drops the value) when the receiver is gone.
  bool send(T value) const {
    Waker waker;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(value));
      waker = shared_->waker;
    }
    shared_->ready.notify_one();
    if (waker) (*waker)();
    return true;
  }

 private:
  void release() {
    if (!shared_) return;
    bool last = false;
    Waker waker;
    {
      std::lock_guard lock(shared_->mutex);
      last = --shared_->senders == 0;
      if (last) waker = shared_->waker;
    }
    if (last) shared_->ready.notify_all();
    // Disconnection is news for a polling loop too.
    if (waker) (*waker)();
    shared_.reset();
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  std::variant<T, TryRecvError> try_recv() {
    std::lock_guard lock(shared_->mutex);
    if (const Waker& loop = thread_waker(); loop && loop != shared_->waker) shared_->waker = loop;
    if (!shared_->queue.empty()) {
      T value = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      return value;
    }
    return shared_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty;
  }

  // Blocks until a value arrives; none once every sender is gone and the queue is drained.
  std::optional<T> recv() {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return value;
  }

  // Like recv, but gives up at `deadline`; none on time-out or disconnection.
  template <typename Clock, typename Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait_until(lock, deadline, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return value;
  }

 private:
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      dropped.swap(shared_->queue);
    }
    shared_.reset();
  }

  std::shared_ptr<detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto shared = std::make_shared<detail::Shared<T>>();
  Sender<T> tx(shared);
  Receiver<T> rx(std::move(shared));
  return {std::move(tx), std::move(rx)};
}

}  // namespace kavra_ui::sync
