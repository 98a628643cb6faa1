// kavra-maps in shot mode as a real process: no display, no session bus, no document.

#include <png.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::filesystem::path maps_program = std::filesystem::path(KAVRA_BINARY_DIR) / "apps" / "maps" / "kavra-maps";

struct Png {
  bool valid = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<png_byte> pixels;
};

Png read_png(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  return {ok, image.width, image.height, std::move(pixels)};
}

class MapsShot : public testing::Test {
 protected:
  support::ChildProcess run(std::vector<std::string> args) {
    return support::ChildProcess(maps_program, args,
                                 {{"DISPLAY", ""},
                                  {"WAYLAND_DISPLAY", ""},
                                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                  {"XDG_DATA_HOME", (dir / "data").string()},
                                  {"XDG_CACHE_HOME", (dir / "cache").string()}},
                                 dir.path());
  }

  // Runs a shot to `name` with the extra arguments and reads the image back.
  Png shot(const std::string& name, std::vector<std::string> extra) {
    const auto target = dir / name;
    std::vector<std::string> args{"--shot", target.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto maps = run(args);
    EXPECT_EQ(maps.wait_for(60s), 0) << maps.stderr_text();
    EXPECT_EQ(maps.stdout_text(), "maps: wrote shot to " + target.string() + "\n");
    return read_png(target);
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
