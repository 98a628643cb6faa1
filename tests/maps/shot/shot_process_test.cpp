// kavra-maps in shot mode as a real process: no display, no session bus, no document.

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/png_decode.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::DecodedPng;

const std::filesystem::path maps_program = support::built_program("apps/maps/kavra-maps");

class MapsShot : public testing::Test {
 protected:
  support::ChildProcess run(std::vector<std::string> args) { return support::run_headless(maps_program, args, dir.path()); }

  // Runs a shot to `name` with the extra arguments and reads the image back.
  DecodedPng shot(const std::string& name, std::vector<std::string> extra) {
    const auto target = dir / name;
    std::vector<std::string> args{"--shot", target.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto maps = run(args);
    EXPECT_EQ(maps.wait_for(60s), 0) << maps.stderr_text();
    EXPECT_EQ(maps.stdout_text(), "maps: wrote shot to " + target.string() + "\n");
    return support::read_png(target);
  }

  support::TempDir dir{"kavra-maps-shot"};
};

struct SizeCase {
  std::string name;
  std::vector<std::string> args;
  std::uint32_t width;
  std::uint32_t height;
};

class ShotSize : public MapsShot, public testing::WithParamInterface<SizeCase> {};

TEST_P(ShotSize, WritesAPngOfTheSize) {
  const auto png = shot("shot.png", GetParam().args);
  EXPECT_TRUE(png.valid);
  EXPECT_EQ(png.width, GetParam().width);
  EXPECT_EQ(png.height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShotSize,
                         testing::Values(SizeCase{"default", {}, 1280, 800},
                                         SizeCase{"requested", {"--shot-size", "640x480", "--search"}, 640, 480}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MapsShot, APathInAMissingDirectoryIsWrittenAndNothingElseIsLeft) {
  const auto png = shot("fresh/nested/shot.png", {"--empty", "--offline"});
  EXPECT_TRUE(png.valid);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "fresh/nested"), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "data")) << "a shot opens no document";
}

TEST_F(MapsShot, TheFirstFloatingFlagWins) {
  const auto both = shot("both.png", {"--shot-size", "480x320", "--floating-navigation-hover", "--floating-navigation"});
  const auto detached = shot("detached.png", {"--shot-size", "480x320", "--floating-navigation"});
  ASSERT_TRUE(both.valid && detached.valid);
  EXPECT_EQ(both.pixels, detached.pixels);
}

TEST_F(MapsShot, AnUnwritablePathStopsTheProgramWithTheMessage) {
  std::ofstream(dir / "file") << "in the way";
  auto maps = run({"--shot", (dir / "file/shot.png").string(), "--shot-size", "64x64"});
  const auto status = maps.wait_for(60s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(maps.stderr_text().find("atomically publish png"), std::string::npos) << maps.stderr_text();
  EXPECT_EQ(maps.stdout_text().find("maps: wrote shot to"), std::string::npos);
}

}  // namespace
