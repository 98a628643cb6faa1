/*
 * Tests a channel whose senders can be copied, where every live copy keeps the channel open. The
 * receiver reports disconnection only after the last sender is gone and the queue is drained.
 * Blocking recv, non-blocking try_recv and deadline-bound recv_until are exercised, some across
 * threads. The ChannelWaker tests cover a per-thread waker that ScopedThreadWaker installs: a
 * receiver polled while one is installed keeps it and calls it on each later send and when the
 * last sender goes.
 */
#include "kavra_ui/sync/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kavra_ui::sync {
namespace {

TEST(Channel, ManySendersDeliverEveryMessageOnce) {
  constexpr int kThreads = 16;
  constexpr int kPerThread = 2000;
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread captures its own copy of tx by value, so the channel stays open until every
    // thread has finished. The values t * 2000 + i are disjoint and cover 0..31999 exactly once.
    threads.emplace_back([tx = tx, t] {
      for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(tx.send(t * kPerThread + i));
    });
  }
  { auto gone = std::move(tx); }  // only the threads' copies remain

  // The loop below ends only when recv returns an empty optional after every sender copy is
  // dropped and the queue is empty. That is why the original tx is dropped first, or recv would
  // block forever.
  std::vector<int> seen;
  while (auto v = rx.recv()) seen.push_back(*v);
  for (auto& th : threads) th.join();

  // 16 * 2000 = 32000 values; sorting them and matching them against 0..31999 shows none was lost
  // or duplicated.
  ASSERT_EQ(seen.size(), std::size_t{kThreads * kPerThread});
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(seen[i], i);
}

TEST(Channel, EachSenderKeepsItsOwnOrder) {
  auto [tx, rx] = channel<int>();
  std::thread a([tx = tx] {
    for (int i = 0; i < 1000; ++i) tx.send(i);
  });
  std::thread b([tx = tx] {
    for (int i = 1000; i < 2000; ++i) tx.send(i);
  });
  a.join();
  b.join();
  // Thread a sends 0..999 and thread b sends 1000..1999, and last_b starts at 999 so b's first
  // value passes. Only each sender's own order is checked, not how the two interleave.
  int last_a = -1, last_b = 999;
  for (int n = 0; n < 2000; ++n) {
    // Both threads are joined, so all 2000 values are queued and try_recv must yield an int each
    // time; std::get throws if it yields an error.
    auto v = std::get<int>(rx.try_recv());
    int& last = v < 1000 ? last_a : last_b;
    EXPECT_GT(v, last);
    last = v;
  }
}

TEST(Channel, DisconnectionIsSeenOnlyAfterTheLastSenderAndTheQueue) {
  auto [tx, rx] = channel<std::string>();
  auto copy = tx;
  // With two senders alive and nothing queued, the error is Empty, not Disconnected.
  EXPECT_EQ(std::get<TryRecvError>(rx.try_recv()), TryRecvError::Empty);
  tx.send("kept");
  { auto gone = std::move(tx); }
  EXPECT_EQ(std::get<std::string>(rx.try_recv()), "kept");
  EXPECT_EQ(std::get<TryRecvError>(rx.try_recv()), TryRecvError::Empty);  // copy still alive
  { auto gone = std::move(copy); }
  // Only once the last sender is gone and the queue is empty does try_recv report Disconnected.
  // recv then returns no value instead of blocking.
  EXPECT_EQ(std::get<TryRecvError>(rx.try_recv()), TryRecvError::Disconnected);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = channel<int>();
  // The thread owns the only sender, so recv below blocks until that sender is destroyed about 20
  // ms later and then returns empty.
  std::thread dropper([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto gone = std::move(tx);
  });
  EXPECT_FALSE(rx.recv().has_value());
  dropper.join();
}

TEST(Channel, SendAfterTheReceiverIsGoneFailsWithoutBlocking) {
  auto [tx, rx] = channel<std::vector<int>>();
  tx.send({1, 2, 3});  // queued, dropped with the receiver
  { auto gone = std::move(rx); }
  // After the receiver is gone, send returns false, and so does a copy of the sender made
  // afterwards.
  EXPECT_FALSE(tx.send({4}));
  auto copy = tx;
  EXPECT_FALSE(copy.send({5}));
}

TEST(Channel, RecvUntilGivesUpAtTheDeadline) {
  auto [tx, rx] = channel<int>();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  // With nothing sent, recv_until returns empty once the 10 ms deadline passes.
  EXPECT_FALSE(rx.recv_until(deadline).has_value());
  tx.send(7);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(5)), 7);
}

// A loop's waker that counts its calls.
struct CountingWaker {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  // The counter lives behind a shared_ptr that the lambda captures, so every copy of the waker
  // increments the same count.
  Waker waker = std::make_shared<const std::function<void()>>([calls = calls] { ++*calls; });
};

TEST(ChannelWaker, AReceiverPolledOnALoopThreadWakesItOnEverySendAndOnDisconnection) {
  CountingWaker loop;
  auto [tx, rx] = channel<int>();
  auto copy = tx;
  // No loop has polled yet, so this send wakes nobody and the count starts at zero.
  tx.send(1);  // before any poll: nobody to wake yet
  {
    const ScopedThreadWaker installed(loop.waker);
    // Polling inside the scope is what makes the channel record the installed waker.
    EXPECT_EQ(std::get<int>(rx.try_recv()), 1);
  }
  // Sent from other threads, after the loop's scope: the channel keeps the loop it saw.
  std::thread([tx = std::move(tx)] {
    tx.send(2);
    tx.send(3);
  }).join();
  // Two sends give two calls. Dropping the thread's tx does not count because copy still keeps the
  // channel open.
  EXPECT_EQ(*loop.calls, 2);  // the thread's own copy going is not the last one
  std::thread([copy = std::move(copy)]() mutable { auto gone = std::move(copy); }).join();
  // Dropping copy, the last sender, calls the waker once more.
  EXPECT_EQ(*loop.calls, 3);  // the last sender gone
  EXPECT_EQ(std::get<int>(rx.try_recv()), 2);
  EXPECT_EQ(std::get<int>(rx.try_recv()), 3);
  EXPECT_EQ(std::get<TryRecvError>(rx.try_recv()), TryRecvError::Disconnected);
}

TEST(ChannelWaker, OnlyTheReceiversThreadCounts) {
  CountingWaker sender_side;
  auto [tx, rx] = channel<int>();
  // This poll runs with no waker installed, so the channel records none. The waker installed later
  // on the sending side is never called.
  EXPECT_EQ(std::get<TryRecvError>(rx.try_recv()), TryRecvError::Empty);  // polled outside any loop
  {
    const ScopedThreadWaker installed(sender_side.waker);
    tx.send(1);
    auto gone = std::move(tx);
  }
  EXPECT_EQ(*sender_side.calls, 0);
  EXPECT_EQ(std::get<int>(rx.try_recv()), 1);
}

TEST(ChannelWaker, ScopesNestAndRestoreTheOuterWaker) {
  CountingWaker outer, inner;
  // No waker is installed before any scope.
  EXPECT_FALSE(thread_waker());
  {
    const ScopedThreadWaker a(outer.waker);
    {
      const ScopedThreadWaker b(inner.waker);
      // The inner scope replaces the outer waker while b lives. Destroying b restores outer, and
      // destroying a leaves none.
      EXPECT_EQ(thread_waker(), inner.waker);
    }
    EXPECT_EQ(thread_waker(), outer.waker);
  }
  EXPECT_FALSE(thread_waker());
}

}  // namespace
}  // namespace kavra_ui::sync
