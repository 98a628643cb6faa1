// kavra-maps in shot mode as a real process: no display, no session bus, no document.

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/paint/palette.h"
#include "kavra_ui/theme/theme.h"
#include "support/child_process.h"
#include "support/png_decode.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using support::DecodedPng;
using support::Rgba;

const std::filesystem::path maps_program = support::built_program("apps/maps/kavra-maps");

class MapsShot : public testing::Test {
 protected:
  support::ChildProcess run(std::vector<std::string> args) {
    return support::run_headless(maps_program, args, dir.path());
  }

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
  const auto both =
      shot("both.png", {"--shot-size", "480x320", "--floating-navigation-hover", "--floating-navigation"});
  const auto detached = shot("detached.png", {"--shot-size", "480x320", "--floating-navigation"});
  ASSERT_TRUE(both.valid && detached.valid);
  EXPECT_EQ(both.pixels, detached.pixels);
}

// A shot makes no request either: the HTTP client and its TLS, Kerberos and LDAP libraries
// stay unloaded too.
TEST_F(MapsShot, LoadsNoWindowGlBusOrHttpLibrary) {
  auto maps = support::run_headless(maps_program, {"--shot", (dir / "shot.png").string(), "--shot-size", "64x64"},
                                    dir.path(), {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", (dir / "ld").string()}});
  ASSERT_EQ(maps.wait_for(60s), 0) << maps.stderr_text();
  std::string loaded;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (!entry.path().filename().string().starts_with("ld.")) continue;
    std::ifstream in(entry.path());
    loaded.append(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_NE(loaded.find("libruntime_dylib.so"), std::string::npos) << "the dynamic loader's log names what it loaded";
  for (const char* library : {"libSDL2", "libruntime_window", "libGL", "libEGL", "libdbus-1", "libpulse", "libwayland",
                              "libcurl", "libssl", "libgssapi", "libldap"}) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
  }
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

// What a shot shows, read from a few regions of the image. The expected colours come from the
// themes and the map palette, so a shot painted with the wrong theme, without its street map or
// without its floating card fails here.

struct Region {
  std::uint32_t x0, y0, x1, y1;
};

// The map between the side panel and the map buttons, below the search bar, at 1280 x 800.
constexpr Region kOpenMap{420, 300, 1200, 780};
// Where the floating navigation card is drawn: in the window's top-right corner while attached,
// at its review place once detached.
constexpr Region kAttachedCard{914, 26, 1254, 162};
constexpr Region kDetachedCard{830, 130, 1170, 266};

Rgba rgba(maps::Colour colour) {
  const std::uint32_t bytes = maps::colour_to_u32(colour);
  return {std::uint8_t(bytes & 0xff), std::uint8_t(bytes >> 8 & 0xff), std::uint8_t(bytes >> 16 & 0xff), 255};
}

bool near(Rgba a, Rgba b) {
  const auto close = [](int p, int q) { return std::abs(p - q) <= 2; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// The share of the region's pixels within two steps of `colour` on every channel.
double share_of(const DecodedPng& png, Region region, Rgba colour) {
  std::size_t hits = 0, all = 0;
  for (std::uint32_t y = region.y0; y < region.y1; ++y) {
    for (std::uint32_t x = region.x0; x < region.x1; ++x, ++all) hits += near(png.at(x, y), colour) ? 1 : 0;
  }
  return double(hits) / double(all);
}

std::string describe(Rgba c) {
  return "rgb(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

struct ThemeCase {
  std::string name;
  kavra_ui::theme::Theme theme;
  bool dark;
};

class ShotTheme : public MapsShot, public testing::WithParamInterface<ThemeCase> {};

TEST_P(ShotTheme, TheMapLandIsThePalettesOfTheTheme) {
  const auto& c = GetParam();
  const auto png = shot(c.name + ".png", {"--theme", c.name});
  ASSERT_TRUE(png.valid);
  const maps::MapPalette palette = maps::map_palette(c.theme);
  EXPECT_EQ(maps::is_dark_theme(c.theme), c.dark);
  // Most of an open stretch of the street map is bare land.
  EXPECT_GT(share_of(png, kOpenMap, rgba(palette.land)), 0.3)
      << "land " << describe(rgba(palette.land)) << ", centre pixel " << describe(png.at(800, 540));
  // The other theme's land is nowhere.
  const auto& other = c.dark ? kavra_ui::theme::Theme::light() : kavra_ui::theme::Theme::dark();
  EXPECT_EQ(share_of(png, kOpenMap, rgba(maps::map_palette(other).land)), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Themes, ShotTheme,
                         testing::Values(ThemeCase{"light", kavra_ui::theme::Theme::light(), false},
                                         ThemeCase{"dark", kavra_ui::theme::Theme::dark(), true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MapsShot, TheSampleScenarioDrawsItsStreetMapWhereTheEmptyOneShowsPlaceholders) {
  const auto sample = shot("sample.png", {});
  const auto empty = shot("empty.png", {"--empty"});
  ASSERT_TRUE(sample.valid && empty.valid);
  const maps::MapPalette palette = maps::map_palette(kavra_ui::theme::Theme::light());
  const auto placeholder = [&](const DecodedPng& png) {
    return share_of(png, kOpenMap, rgba(palette.land)) + share_of(png, kOpenMap, rgba(palette.grid_ground)) +
           share_of(png, kOpenMap, rgba(palette.grid_line));
  };
  EXPECT_GT(placeholder(empty), 0.9);
  EXPECT_LT(placeholder(sample), 0.8);
  for (const maps::Colour feature : {palette.block_fill, palette.park_fill, palette.water}) {
    SCOPED_TRACE(describe(rgba(feature)));
    EXPECT_GT(share_of(sample, kOpenMap, rgba(feature)), 0.01);
    EXPECT_LT(share_of(empty, kOpenMap, rgba(feature)), 0.005);
  }
}

TEST_F(MapsShot, TheFloatingFlagMovesTheNavigationCard) {
  // On the dark theme the card's surface stands out from the land; on the light one both are white.
  const auto attached = shot("attached.png", {"--theme", "dark"});
  const auto detached = shot("detached.png", {"--theme", "dark", "--floating-navigation"});
  ASSERT_TRUE(attached.valid && detached.valid);
  // Blocks of the street map come close to the card's colour, so the card shows as a region
  // that its colour fills far more in one shot than in the other.
  const Rgba card = rgba(kavra_ui::theme::Theme::dark().surface);
  EXPECT_GT(share_of(attached, kAttachedCard, card) - share_of(detached, kAttachedCard, card), 0.4);
  EXPECT_GT(share_of(detached, kDetachedCard, card) - share_of(attached, kDetachedCard, card), 0.4);
}

}  // namespace
