/*
 * Tests the colour helpers: packing a Colour into bytes with red lowest, mixing two colours
 * byte-wise through channel_lerp, and parsing six-digit hex text into an opaque colour.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/paint/colour.h"

namespace {

using maps::Colour;

// Unpacks the packed value into red, green, blue and alpha order, with red in the lowest byte.
std::array<int, 4> bytes(Colour c) {
  const std::uint32_t v = maps::colour_to_u32(c);
  return {int(v & 0xff), int(v >> 8 & 0xff), int(v >> 16 & 0xff), int(v >> 24)};
}

struct MixCase {
  Colour p, q;
  float t;
  std::array<int, 4> expected;
};

class MixColour : public testing::TestWithParam<MixCase> {};

TEST_P(MixColour, MixesOnBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(bytes(maps::mix_colour(c.p, c.q, c.t)), c.expected);
}

constexpr Colour kBlack{0, 0, 0, 1};
constexpr Colour kWhite{1, 1, 1, 1};

// Each byte rounds halves up: 0.5 of 255 is 127.5 and gives 128, and 0.28 gives 71.4 and then 71.
// t is clamped to 0..1, and alpha is mixed too: at 0.25, red is 191.25 → 191 and blue and alpha
// are 63.75 → 64. A NaN t gives all-zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixColour,
    testing::Values(MixCase{kBlack, kWhite, 0.5f, {128, 128, 128, 255}},
                    MixCase{kBlack, kWhite, 0.28f, {71, 71, 71, 255}}, MixCase{kBlack, kWhite, 0.0f, {0, 0, 0, 255}},
                    MixCase{kBlack, kWhite, 1.0f, {255, 255, 255, 255}},
                    MixCase{{1, 0, 0, 0}, {0, 0, 1, 1}, 0.25f, {191, 0, 64, 64}},  // alpha too
                    MixCase{kBlack, kWhite, 2.0f, {255, 255, 255, 255}},           // clamped
                    MixCase{kBlack, kWhite, -1.0f, {0, 0, 0, 255}},
                    MixCase{kBlack, kWhite, std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 0}}));

TEST(ColourBytes, RoundClampAndOrder) {
  EXPECT_EQ(maps::colour_to_u32({1, 0, 0, 0}), 0x000000ffu) << "red in the lowest byte";
  // Each channel is scaled by 255, clamped and rounded: 0.5 gives 128, 1.5 gives 255, -0.2 gives
  // 0, and 0.999 gives 254.745, which rounds to 255.
  EXPECT_EQ(bytes({0.5f, 1.5f, -0.2f, 0.999f}), (std::array<int, 4>{128, 255, 0, 255}));
  EXPECT_EQ(bytes({std::numeric_limits<float>::quiet_NaN(), 0, 0, 1})[0], 0);
  constexpr float k = 1.0f / 255.0f;
  EXPECT_EQ(maps::colour_from_rgba8(255, 0, 51, 255), (Colour{255 * k, 0.0f, 51 * k, 255 * k}));
  EXPECT_EQ(maps::channel_lerp(0.5f, 0, 1), 1) << "half rounds away from zero";
  EXPECT_EQ(maps::channel_lerp(0.5f, 0, 3), 2);
  EXPECT_EQ(maps::channel_lerp(0.28f, 0, 255), 71);
}

struct HexCase {
  const char* text;
  std::optional<std::array<int, 3>> rgb;
};

class ParseHex : public testing::TestWithParam<HexCase> {};

TEST_P(ParseHex, ReadsSixDigitsOrNothing) {
  const auto& c = GetParam();
  const auto colour = maps::parse_hex_colour(c.text);
  ASSERT_EQ(colour.has_value(), c.rgb.has_value()) << c.text;
  if (colour) {
    const auto b = bytes(*colour);
    EXPECT_EQ((std::array<int, 3>{b[0], b[1], b[2]}), *c.rgb) << c.text;
    EXPECT_EQ(colour->a, 1.0f);
    EXPECT_EQ(*colour, maps::colour_from_rgba8(b[0], b[1], b[2], 255)) << "exact /255";
  }
}

// Leading '#' are skipped, and six hex digits of either case must remain. A pair may start with
// '+', but not with "++", '-' or a space. A multi-byte character fails wherever it stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHex,
    testing::Values(HexCase{"##1A2b3C", std::array{26, 43, 60}}, HexCase{"1A2b3C", std::array{26, 43, 60}},
                    HexCase{"+1+2+f", std::array{1, 2, 15}}, HexCase{"ffffff", std::array{255, 255, 255}},
                    HexCase{"1A2b3", std::nullopt}, HexCase{"1A2b3C4", std::nullopt}, HexCase{"", std::nullopt},
                    HexCase{"###", std::nullopt}, HexCase{"GG0000", std::nullopt}, HexCase{"++0000", std::nullopt},
                    HexCase{"-10000", std::nullopt}, HexCase{"1 2 3 ", std::nullopt},
                    HexCase{"1\xc3\xa9"
                            "2b3",
                            std::nullopt},  // é across a pair boundary
                    HexCase{"\xc3\xa9"
                            "00ff",
                            std::nullopt}));

}  // namespace
