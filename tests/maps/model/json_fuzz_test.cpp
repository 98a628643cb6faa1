// A bounded mutation fuzzer for the action payload reader: whatever the bytes, it answers an
// action or an error with a position, never crashes or throws, its fast path never accepts
// what the located path refuses, and the reading without a position agrees with both.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/json_forms.h"
#include "model/json_read.h"
#include "support/model_samples.h"

namespace maps {
namespace {

// Bounds the run time while still covering many mutations.
constexpr int kIterations = 25000;

// For a single input, checks that reading does not throw, that all the readers agree, and that
// whatever was accepted survives a round trip through the writer.
void check_payload(const std::string& input) {
  JsonRead<MapsAction> read;
  // Any exception escaping the main entry is a failure, since the reader must answer every input
  // with a value or an error.
  ASSERT_NO_THROW(read = json_from_slice_maps_action(json_bytes(input)));
  // The reading without an error position comes to the same verdict and value.
  const auto unlocated = json::read_json_unlocated<MapsAction>(input);
  EXPECT_EQ(unlocated.has_value(), read.has_value()) << input;
  if (unlocated && read) {
    EXPECT_TRUE(*unlocated == *read) << input;
  }
  // A refusal must carry a message and a 1-based line and column, and the fast reader must refuse
  // the same input.
  if (!read) {
    EXPECT_FALSE(read.error().message.empty());
    EXPECT_GE(read.error().line, 1u);
    EXPECT_GE(read.error().column, 1u);
    EXPECT_FALSE(json::read_json_fast<MapsAction>(input)) << input;
    return;
  }
  // Anything the main entry accepts, the located reader must accept too, and it must produce an
  // equal action.
  const auto located = json::read_json_located<MapsAction>(input);
  ASSERT_TRUE(located) << located.error().to_string() << "\n" << input;
  EXPECT_TRUE(*located == *read) << input;
  // What was read writes and reads back as itself.
  std::string again;
  // The round trip runs only when writing succeeds; if the writer refuses, the check is skipped.
  if (maps_action_to_json(*read, again)) {
    const auto reread = json_from_slice_maps_action(json_bytes(again));
    ASSERT_TRUE(reread) << again;
    EXPECT_TRUE(*reread == *read) << again;
  }
}

// Inputs that once went wrong, or sit right at an edge of the reader.
const std::vector<std::string> kRegressions = {
    "",
    std::string(1, '\0'),
    std::string("\"ClearRoute\"\0\"", 14),
    std::string(100000, '['),
    "{\"AddRegion\":" + std::string(5000, '{'),
    "{\"UpsertPlaces\":{\"places\":[" + std::string(127, '[') + std::string(127, ']') + "]}}",
    "\xEF\xBB\xBF{}",
    "{\"CommitSearch\":{\"query\":\"\\ud800\"}}",
    "{\"CommitSearch\":{\"query\":\"\\udc00\\ud800\"}}",
    "{\"SetTransitTime\":{\"value\":[\"Arrive\",-2147483649]}}",
    "{\"AddRegion\":[\"r\",\"n\",[1,2],[3,4],255,256,1]}",
    "{\"SetRoute\":{\"route\":[\"Car\",1e999,1,[],[],[0,0],[0,0]]}}",
    "{\"SetRoute\":[[\"Car\",1,-0,[],[],[0,0],[0,0]],null,\"\",null,\"\",\"Car\"]}",
    "{\"SetPlaceSaved\":{\"id\":\"a\",\"id\":\"a\",\"saved\":true}}",
    "{\"SetPlaceSaved\":{\"saved\":true,\"x\":[1,{\"y\":18446744073709551616}],\"id\":\"a\"}}",
    "{\"ClearRoute\":null,}",
    "[\"ClearRoute\"]",
    "{\"\":null}",
    "\"\xC0\x80\"",
    "{\"CommitSearch\":{\"query\":\"\xF4\x90\x80\x80\"}}",
};

TEST(PayloadFuzz, RegressionInputs) {
  for (const auto& input : kRegressions) check_payload(input);
}

// Produces the same sequence of mutations for the same seed, so a failure can be reproduced.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  // Returns a uniform value in [0, n), and 0 when n is 0, so empty strings and lists never form an
  // empty range.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Applies one to four random edits. Each picks a position in [0, size] and then flips a bit,
  // inserts a token, erases, truncates, duplicates a slice, splices text from another seed, or
  // overwrites a byte.
  std::string mutate(std::string s, const std::vector<std::string>& seeds) {
    static const std::vector<std::string> tokens = {"{",        "}",
                                                    "[",        "]",
                                                    "\"",       ",",
                                                    ":",        "null",
                                                    "true",     "false",
                                                    "0",        "-1",
                                                    "1e400",    "3.0",
                                                    "256",      "18446744073709551616",
                                                    "\\u0000",  "\\ud800",
                                                    "\\",       " ",
                                                    "\n",       std::string(1, '\0'),
                                                    "\xff",     "\xc3",
                                                    "\xe2\x82", "\"ClearRoute\"",
                                                    "\"x\":",   "\"saved\":",
                                                    "[[[[[[[[", "]]]]]]]]",
                                                    "\"Car\"",  "\"AddRegion\""};
    const std::size_t rounds = 1 + below(4);
    for (std::size_t r = 0; r < rounds; ++r) {
      const std::size_t at = below(s.size() + 1);
      switch (below(7)) {
        case 0:
          // Flips a single bit of one byte, which can turn valid UTF-8 or JSON into something just
          // outside it.
          if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1 << below(8));
          break;
        case 1: s.insert(at, tokens[below(tokens.size())]); break;
        // Erases up to seven bytes; std::string::erase clips the count at the end of the string.
        case 2: s.erase(at, below(8)); break;
        case 3: s.resize(at); break;
        case 4:
          // Inserts a copy of up to fifteen bytes, taken from at, at another random position.
          if (at < s.size()) s.insert(below(s.size() + 1), s.substr(at, below(16)));
          break;
        case 5: {
          const std::string& other = seeds[below(seeds.size())];
          const std::size_t from = below(other.size());
          // Replaces up to eleven bytes at at with up to sixty-four bytes of another seed; substr
          // clips to the string's length.
          s.replace(at, below(12), other.substr(from, below(64)));
          break;
        }
        default:
          // Overwrites one byte with the first byte of a token.
          if (!s.empty()) s[below(s.size())] = tokens[below(tokens.size())][0];
      }
    }
    return s;
  }

 private:
  std::mt19937 rng_;
};

TEST(PayloadFuzz, MutatedActionsNeverCrashTheReader) {
  std::vector<std::string> seeds;
  // A fixed generator seed gives the same seeds on every run.
  samples::Generator gen(11);
  for (int round = 0; round < 3; ++round) {
    // Three rounds over variant_size_v put three samples of each MapsAction alternative into the
    // seeds.
    for (std::size_t i = 0; i < std::variant_size_v<MapsAction>; ++i) {
      std::string text;
      ASSERT_TRUE(maps_action_to_json(gen.action(i), text));
      seeds.push_back(text);
    }
  }
  Mutator mutator(2024);
  for (int i = 0; i < kIterations; ++i) {
    const std::string input = mutator.mutate(seeds[mutator.below(seeds.size())], seeds);
    check_payload(input);
    // Stops at the first fatal failure and prints the input so it can be added to kRegressions.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "crasher, keep it in kRegressions: " << testing::PrintToString(input);
      return;
    }
  }
}

}  // namespace
}  // namespace maps
