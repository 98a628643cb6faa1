/*
 * Writer appends to a byte vector that the caller owns. Reader walks a span by position and
 * returns nothing rather than step past its end. Varints are little-endian base-128, signed values
 * go through zigzag first, and a scalar is a Tag byte followed by its payload. write_scalar and
 * read_scalar_after mirror each other case by case, so each written scalar reads back as the same
 * value.
 */
#pragma once
// The binary forms shared by encoded changes, saved documents and snapshots: varints,
// length-prefixed strings and tagged scalars, read without ever running past the input.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavra_ui/doc/document.h"

namespace kavra_ui::doc::detail {

// These tag values are part of stored bytes. Value 5 is none of them, which change.cpp uses to
// mark detached strings.
enum class Tag : std::uint8_t { String = 0, Bool = 1, F64 = 2, I64 = 3, U64 = 4 };

class Writer {
 public:
  // Keeps a reference to `out`, which must outlive the writer.
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void byte(std::uint8_t b) { out_.push_back(b); }
  // Seven bits per byte, lowest first, with the high bit set on every byte but the last. For
  // example, 300 becomes 0xAC 0x02.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void string(std::string_view s) {
    varint(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

 private:
  std::vector<std::uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  bool done() const { return pos_ == in_.size(); }
  std::size_t position() const { return pos_; }
  [[nodiscard]] std::optional<std::uint8_t> byte() {
    if (pos_ >= in_.size()) return std::nullopt;
    return in_[pos_++];
  }
  // At most ten bytes. The tenth may only be 0 or 1, since it carries bit 63 alone, so overlong or
  // oversized input fails instead of wrapping.
  [[nodiscard]] std::optional<std::uint64_t> varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      auto b = byte();
      if (!b) return std::nullopt;
      if (shift == 63 && (*b & 0x7E) != 0) return std::nullopt;
      v |= static_cast<std::uint64_t>(*b & 0x7F) << shift;
      if ((*b & 0x80) == 0) return v;
    }
    return std::nullopt;
  }
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> bytes(std::uint64_t n) {
    // Compares with what is left rather than adding to pos_, so a huge `n` cannot overflow.
    if (n > in_.size() - pos_) return std::nullopt;
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  [[nodiscard]] std::optional<std::string> string() {
    auto n = varint();
    if (!n) return std::nullopt;
    auto b = bytes(*n);
    if (!b) return std::nullopt;
    return std::string(b->begin(), b->end());
  }
  // A count of items that each take at least one byte: larger than what is left is bad.
  [[nodiscard]] std::optional<std::uint64_t> count() {
    auto n = varint();
    // Bounding by the remaining bytes keeps reserve calls sized by a count from allocating more
    // than the input could ever fill.
    if (!n || *n > in_.size() - pos_) return std::nullopt;
    return n;
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// Interleaves signs so that 0→0, -1→1, 1→2 and -2→3, which keeps small magnitudes short as
// varints.
inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// The inverse of zigzag. For example, 3 gives 1 ^ -1, which is -2.
inline std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

inline void write_scalar(Writer& w, const Scalar& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          w.byte(static_cast<std::uint8_t>(Tag::String));
          w.string(v);
        } else if constexpr (std::is_same_v<V, bool>) {
          w.byte(static_cast<std::uint8_t>(Tag::Bool));
          w.byte(v ? 1 : 0);
        } else if constexpr (std::is_same_v<V, double>) {
          w.byte(static_cast<std::uint8_t>(Tag::F64));
          // A double is stored as its 8 bytes of bits, lowest byte first, whatever the host's byte
          // order.
          auto bits = std::bit_cast<std::uint64_t>(v);
          for (int k = 0; k < 8; ++k) w.byte(static_cast<std::uint8_t>(bits >> (8 * k)));
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          w.byte(static_cast<std::uint8_t>(Tag::I64));
          w.varint(zigzag(v));
        } else {
          w.byte(static_cast<std::uint8_t>(Tag::U64));
          w.varint(v);
        }
      },
      value);
}

// A scalar whose tag byte has been read already.
[[nodiscard]] inline std::optional<Scalar> read_scalar_after(Reader& r, std::uint8_t tag) {
  // An unknown tag value matches no case and reaches the nullopt below.
  switch (static_cast<Tag>(tag)) {
    case Tag::String: {
      auto s = r.string();
      if (!s) return std::nullopt;
      return Scalar{std::move(*s)};
    }
    case Tag::Bool: {
      auto b = r.byte();
      // Only 0 and 1 are accepted, keeping one encoding per boolean.
      if (!b || *b > 1) return std::nullopt;
      return Scalar{*b == 1};
    }
    case Tag::F64: {
      auto b = r.bytes(8);
      if (!b) return std::nullopt;
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>((*b)[k]) << (8 * k);
      return Scalar{std::bit_cast<double>(bits)};
    }
    case Tag::I64: {
      auto v = r.varint();
      if (!v) return std::nullopt;
      return Scalar{unzigzag(*v)};
    }
    case Tag::U64: {
      auto v = r.varint();
      if (!v) return std::nullopt;
      return Scalar{*v};
    }
  }
  return std::nullopt;
}

[[nodiscard]] inline std::optional<Scalar> read_scalar(Reader& r) {
  auto tag = r.byte();
  if (!tag) return std::nullopt;
  return read_scalar_after(r, *tag);
}

// A byte above Text's value is refused before the cast.
[[nodiscard]] inline std::optional<ObjKind> read_kind(Reader& r) {
  auto k = r.byte();
  if (!k || *k > static_cast<std::uint8_t>(ObjKind::Text)) return std::nullopt;
  return static_cast<ObjKind>(*k);
}

}  // namespace kavra_ui::doc::detail
