#pragma once
// Documents for the doc tests: fresh replicas with fixed actors, and merging them both ways.

#include <gtest/gtest.h>

#include <cstdint>

#include "doc/access.h"

namespace maps::testing {

inline kdoc::Document replica(std::uint8_t actor) {
  auto doc = kdoc::Document::with_actor({actor});
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

// Both replicas end with every change of the other.
inline void merge_both(kdoc::Document& a, kdoc::Document& b) {
  ASSERT_TRUE(a.commit().has_value());
  ASSERT_TRUE(b.commit().has_value());
  ASSERT_TRUE(a.merge(b).has_value());
  ASSERT_TRUE(b.merge(a).has_value());
}

// A second replica holding everything `a` has, with its own actor.
inline kdoc::Document fork(kdoc::Document& a, std::uint8_t actor) {
  EXPECT_TRUE(a.commit().has_value());
  kdoc::Document b = replica(actor);
  EXPECT_TRUE(b.merge(a).has_value());
  return b;
}

// Operations written since the last commit; the commit starts the next count at zero.
inline std::size_t writes_of(kdoc::Document& doc, auto&& write) {
  EXPECT_TRUE(doc.commit().has_value());
  write();
  return doc.pending_ops();
}

}  // namespace maps::testing
