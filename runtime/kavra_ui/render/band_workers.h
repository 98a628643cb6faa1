#pragma once
// A few threads kept for the renderer's frames: a job runs on all of them at once, the
// calling thread included, and the call returns when every one has finished.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kavra_ui::render {

class BandWorkers {
 public:
  // `threads` counts the caller's thread too; one or none starts no thread.
  explicit BandWorkers(unsigned threads);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }
  // Calls `job(i)` once for every i below `size()`, the caller's thread taking 0. When a call
  // throws, the others still run to their end, and the first exception is thrown from here.
  void run(const std::function<void(unsigned)>& job);

 private:
  void work(unsigned index);
  // Runs the job on this thread, keeping what it throws for `run`.
  void call(unsigned index) noexcept;

  // The threads sleep on `generation_` and all wake when it moves on (a new job, or the end),
  // each on its own: none waits for another to let go of a lock first.
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<std::uint32_t> running_{0};  // threads still in the job
  std::atomic<bool> stopping_{false};
  const std::function<void(unsigned)>* job_ = nullptr;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace kavra_ui::render
