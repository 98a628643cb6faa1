#pragma once
// A few threads kept for the renderer's frames: a job runs on all of them at once, the
// calling thread included, and the call returns when every one has finished.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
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
  // Calls `job(i)` once for every i below `size()`, the caller's thread taking 0.
  void run(const std::function<void(unsigned)>& job);

 private:
  void work(unsigned index);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(unsigned)>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  unsigned running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kavra_ui::render
