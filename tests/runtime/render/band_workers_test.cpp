#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <vector>

#include "kavra_ui/render/band_workers.h"

namespace {

using kavra_ui::render::BandWorkers;
using namespace std::chrono_literals;

// Runs `body` on a thread of its own and waits for it at most `limit`: a hand-out that loses a
// wake-up fails here, naming what did not finish, instead of hanging. A thread stuck in a job
// cannot be joined, so the program ends at once.
void within(std::chrono::seconds limit, const char* what, const std::function<void()>& body) {
  std::future<void> done = std::async(std::launch::async, body);
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << ": still running after " << limit.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  done.get();
}

// Thousands of jobs back to back, each short enough that the threads are often still on their
// way to sleep (or still waking from the last job) when the next one is handed out: every
// index runs once in every job, and `run` returns only once all of them have finished.
TEST(BandWorkers, RunsEveryIndexOnceInEachOfManyShortJobsBackToBack) {
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    within(120s, "back-to-back jobs", [threads] {
      BandWorkers workers(threads);
      ASSERT_EQ(workers.size(), std::max(threads, 1u));
      std::vector<std::atomic<int>> last(workers.size());
      std::vector<int> runs(workers.size(), 0);
      constexpr int kJobs = 5000;
      for (int job = 1; job <= kJobs; ++job) {
        workers.run([&](unsigned i) {
          ++runs[i];
          if (job % 7 == 0) std::this_thread::yield();  // some jobs end out of order
          last[i].store(job, std::memory_order_relaxed);
        });
        for (unsigned i = 0; i < workers.size(); ++i) {
          ASSERT_EQ(last[i].load(std::memory_order_relaxed), job) << "index " << i << " of " << threads << " threads";
        }
      }
      for (unsigned i = 0; i < workers.size(); ++i) EXPECT_EQ(runs[i], kJobs) << "index " << i;
    });
  }
}

// A job that throws on one thread, the caller's or another: the others still finish, the
// exception comes out of `run` once they have, and the threads take the next job as before.
TEST(BandWorkers, ThrowsTheFirstFailureOnceEveryThreadIsDone) {
  within(60s, "jobs that throw", [] {
    BandWorkers workers(4);
    for (unsigned failing : {0u, 2u}) {
      std::vector<std::atomic<bool>> finished(workers.size());
      const auto job = [&](unsigned i) {
        if (i == failing) throw std::runtime_error("band " + std::to_string(i));
        std::this_thread::sleep_for(20ms);  // still at work when the failure happens
        finished[i] = true;
      };
      try {
        workers.run(job);
        ADD_FAILURE() << "a job that threw on index " << failing << " returned";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "band " + std::to_string(failing));
      }
      for (unsigned i = 0; i < workers.size(); ++i) {
        EXPECT_EQ(finished[i].load(), i != failing) << "index " << i << " when " << failing << " threw";
      }
      std::atomic<unsigned> ran{0};
      workers.run([&](unsigned) { ++ran; });
      EXPECT_EQ(ran.load(), workers.size()) << "after " << failing << " threw";
    }
  });
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Between jobs (between a window's frames) the threads sleep: the process uses next to no
// processor time while it waits, right after a job as well as long after one.
TEST(BandWorkers, SleepBetweenJobs) {
  within(60s, "idle threads", [] {
    BandWorkers workers(4);
    for (int round = 0; round < 3; ++round) {
      workers.run([](unsigned) {});
      const double before = process_cpu_seconds();
      std::this_thread::sleep_for(300ms);
      const double used = process_cpu_seconds() - before;
      EXPECT_LT(used, 0.05) << "processor seconds used by three idle threads in 0.3 s, round " << round;
    }
  });
}

// Threads that never got a job, or were handed one just now, end with their owner.
TEST(BandWorkers, EndWithTheirOwnerWhetherIdleOrJustWorking) {
  within(60s, "ending the threads", [] {
    for (int round = 0; round < 200; ++round) {
      BandWorkers idle(4);
      BandWorkers used(4);
      std::atomic<unsigned> ran{0};
      used.run([&](unsigned) { ++ran; });
      EXPECT_EQ(ran.load(), 4u);
    }
  });
}

}  // namespace
