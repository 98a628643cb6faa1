/*
 * Checks that decode_png_rgba turns PNGs of every listed colour type, bit depth and interlace mode
 * into straight 8-bit RGBA, and that it refuses oversized headers and broken bytes with a
 * non-empty error text. Good inputs come from encode_png driven by a PngSpec; size limits are
 * probed by taking a 1 × 1 PNG from solid_rgba_png and rewriting its IHDR width, height and CRC by
 * hand. Each parameterised suite pairs a named case table with one test body that decodes the case
 * and compares the result.
 */
#include "tiles/png_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/png_encode.h"

namespace maps {
namespace {

using kavra_test::encode_png;
using kavra_test::PngSpec;
using Bytes = std::vector<std::uint8_t>;

// The expected output is width × height pixels of four bytes each, row after row from the top.
struct DecodeCase {
  const char* name;
  PngSpec spec;
  Bytes rgba;
};

class DecodePng : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodePng, GivesStraightRgba8) {
  const DecodeCase& c = GetParam();
  auto tile = decode_png_rgba(encode_png(c.spec));
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(tile->width, c.spec.width);
  EXPECT_EQ(tile->height, c.spec.height);
  EXPECT_EQ(tile->rgba, c.rgba);
}

// Sets only size, colour type, depth and the packed row bytes; every other PngSpec field keeps its
// default, so no palette, transparency or interlacing.
PngSpec spec(std::uint32_t w, std::uint32_t h, int type, int depth, Bytes rows) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.color_type = type;
  s.bit_depth = depth;
  s.rows = std::move(rows);
  return s;
}

// A 2 × 1 image over a two-entry palette; `alpha` lists tRNS values for the leading entries only,
// so in palette_transparent index 0 gets 128 while index 1, which has no entry, stays at 255.
PngSpec palette(int depth, Bytes rows, Bytes alpha) {
  PngSpec s = spec(2, 1, PNG_COLOR_TYPE_PALETTE, depth, std::move(rows));
  s.palette = {{10, 20, 30}, {40, 50, 60}};
  s.palette_alpha = std::move(alpha);
  return s;
}

// Grey value 5 is the transparent key, so the first pixel decodes with alpha 0 and the second,
// value 9, stays opaque.
PngSpec grey_keyed() {
  PngSpec s = spec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {5, 9});
  s.grey_transparent = 5;
  return s;
}

// Nine pixels of (i, 2i, 7) stored in Adam7 order; the expected rows are the same pixels with
// alpha 255 in plain row order, so the decoder must undo the interlacing.
PngSpec interlaced_rgb() {
  Bytes rows;
  for (int i = 0; i < 9; ++i) rows.insert(rows.end(), {std::uint8_t(i), std::uint8_t(i * 2), 7});
  PngSpec s = spec(3, 3, PNG_COLOR_TYPE_RGB, 8, std::move(rows));
  s.interlaced = true;
  return s;
}

Bytes interlaced_rgba() {
  Bytes out;
  for (int i = 0; i < 9; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i * 2), 7, 255});
  return out;
}

// Worked cases: 16-bit samples keep their high byte (0x1234 gives 0x12); grey_4_bit splits 0x3f
// into 3 and 15 and scales each by 17 to 51 and 255; palette_2_bit reads its first two bits 01 as
// the second entry, then 00 as the first.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, DecodePng,
    testing::Values(
        DecodeCase{"grey", spec(2, 1, PNG_COLOR_TYPE_GRAY, 8, {5, 200}), {5, 5, 5, 255, 200, 200, 200, 255}},
        DecodeCase{
            "grey_alpha", spec(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40}), {10, 10, 10, 20, 30, 30, 30, 40}},
        DecodeCase{"rgb", spec(1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
        DecodeCase{"rgba", spec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}), {1, 2, 3, 4}},
        DecodeCase{"rgba_16_bit",
                   spec(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}),
                   {0x12, 0x56, 0x9a, 0xde}},
        DecodeCase{"grey_16_bit", spec(1, 1, PNG_COLOR_TYPE_GRAY, 16, {0xab, 0xcd}), {0xab, 0xab, 0xab, 255}},
        DecodeCase{"palette", palette(8, {0, 1}, {}), {10, 20, 30, 255, 40, 50, 60, 255}},
        DecodeCase{"palette_transparent", palette(8, {0, 1}, {128}), {10, 20, 30, 128, 40, 50, 60, 255}},
        DecodeCase{"palette_2_bit", palette(2, {0b01000000}, {}), {40, 50, 60, 255, 10, 20, 30, 255}},
        DecodeCase{"grey_1_bit",
                   spec(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}),
                   {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        DecodeCase{"grey_4_bit", spec(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0x3f}), {51, 51, 51, 255, 255, 255, 255, 255}},
        DecodeCase{"grey_keyed_transparent", grey_keyed(), {5, 5, 5, 0, 9, 9, 9, 255}},
        DecodeCase{"interlaced", interlaced_rgb(), interlaced_rgba()}),
    [](const auto& info) { return std::string(info.param.name); });

// PNG chunk CRC (ISO 3309), to forge headers the encoder would refuse to write.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  // Bitwise form: each bit shifts right and XORs in the constant only when the low bit was set,
  // since 0u - (c & 1) is either all ones or zero. The register starts at all ones and is inverted
  // at the end.
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// A valid 1 × 1 PNG whose header then claims the given size.
Bytes claiming_size(std::uint32_t w, std::uint32_t h) {
  Bytes png = kavra_test::solid_rgba_png(1, 1, 1, 2, 3);
  // Signature (8), length (4), "IHDR" (4), then width and height big-endian.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // Width sits at 16 and height at 20, after the 8-byte signature, the 4-byte length and the
  // 4-byte type; the 13 IHDR data bytes end at 28, so the CRC goes at 29 and covers the 17 bytes
  // from 12.
  put(16, w);
  put(20, h);
  put(29, crc32(png.data() + 12, 17));  // over "IHDR" and its 13 data bytes
  return png;
}

TEST(DecodePngLimits, HeaderClaimingAHugeImageIsRefusedBeforeAllocating) {
  // 60000 × 60000 lies within the decoder's default limits and would need 14 GB.
  auto tile = decode_png_rgba(claiming_size(60000, 60000));
  ASSERT_FALSE(tile.has_value());
  EXPECT_FALSE(tile.error().empty());
  // One side past kMaxPngSide is refused on its own, whatever the other side is.
  EXPECT_FALSE(decode_png_rgba(claiming_size(kMaxPngSide + 1, 1)).has_value());
  EXPECT_FALSE(decode_png_rgba(claiming_size(1, kMaxPngSide + 1)).has_value());
}

// The limit itself is accepted, so the bound is inclusive.
TEST(DecodePngLimits, ImageAtTheLimitDecodes) {
  auto tile = decode_png_rgba(kavra_test::solid_rgba_png(kMaxPngSide, 1, 9, 8, 7));
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(tile->width, kMaxPngSide);
}

struct BadCase {
  const char* name;
  Bytes bytes;
};

class DecodeBadPng : public testing::TestWithParam<BadCase> {};

TEST_P(DecodeBadPng, GivesAnErrorText) {
  auto tile = decode_png_rgba(GetParam().bytes);
  ASSERT_FALSE(tile.has_value());
  EXPECT_FALSE(tile.error().empty());
}

// Capping at size - 1 drops at least the last byte even when `keep` is larger than the whole file.
Bytes truncated(std::size_t keep) {
  Bytes png = kavra_test::solid_rgba_png(64, 64, 1, 2, 3);
  png.resize(std::min(keep, png.size() - 1));
  return png;
}

Bytes corrupted_data() {
  Bytes png = kavra_test::solid_rgba_png(16, 16, 1, 2, 3);
  // The flipped bytes start at 45, past the signature and IHDR, which end at 33, and stop 16 bytes
  // short of the end; the header therefore still parses and the decode fails on the damaged data
  // that follows.
  for (std::size_t i = 45; i < png.size() - 16; ++i) png[i] ^= 0x5a;
  return png;
}

INSTANTIATE_TEST_SUITE_P(Inputs, DecodeBadPng,
                         testing::Values(BadCase{"empty", {}}, BadCase{"garbage", Bytes(300, 0x41)},
                                         BadCase{"html", Bytes{'<', 'h', 't', 'm', 'l', '>'}},
                                         BadCase{"signature_only", truncated(8)},
                                         BadCase{"truncated_header", truncated(20)},
                                         BadCase{"truncated_data", truncated(60)},
                                         BadCase{"corrupted_data", corrupted_data()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace maps
