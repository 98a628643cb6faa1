// The window painter on a real SDL window surface (the dummy video driver: no display).

#include <SDL.h>

#include <gtest/gtest.h>

#include "kavra_ui/window/window_painter.h"

namespace {

using namespace kavra_ui;
using scene::Color;

class WindowPainterTest : public testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("painter", 0, 0, 64, 48, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  static scene::Scene square(Color colour) {
    scene::Scene scene;
    scene.fill(scene::FillRule::NonZero, scene::Affine::identity(), colour, std::nullopt, scene::Rect{0, 0, 32, 24});
    return scene;
  }
  // 0xRRGGBB of the window surface at (x, y).
  Uint32 pixel(int x, int y) const {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    return reinterpret_cast<const Uint32*>(row)[x] & 0xffffff;
  }
  void scribble(int x, int y) const {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    auto* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
    reinterpret_cast<Uint32*>(row)[x] = 0x123456;
  }

  SDL_Window* window = nullptr;
};

TEST_F(WindowPainterTest, PaintsOnlyFramesThatDifferFromTheOneOnScreen) {
  window::WindowPainter painter(window);
  const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
  ASSERT_EQ(SDL_GetWindowSurface(window)->format->format, SDL_PIXELFORMAT_RGB888);

  EXPECT_TRUE(painter.present(square({1, 0, 0, 1}), 1.0, white));
  EXPECT_EQ(pixel(4, 4), 0xff0000u);
  EXPECT_EQ(pixel(40, 30), 0xffffffu);

  // The same frame again paints nothing: what else is on the surface stays.
  scribble(4, 4);
  EXPECT_FALSE(painter.present(square({1, 0, 0, 1}), 1.0, white));
  EXPECT_EQ(pixel(4, 4), 0x123456u);

  EXPECT_TRUE(painter.present(square({0, 0, 1, 1}), 1.0, white)) << "another scene";
  EXPECT_EQ(pixel(4, 4), 0x0000ffu);
  EXPECT_TRUE(painter.present(square({0, 0, 1, 1}), 1.0, black)) << "another background";
  EXPECT_EQ(pixel(40, 30), 0x000000u);
  EXPECT_TRUE(painter.present(square({0, 0, 1, 1}), 2.0, black)) << "another scale";
  EXPECT_EQ(pixel(40, 30), 0x0000ffu);
  EXPECT_TRUE(painter.present(square({0, 0, 1, 1}), 2.0, black, {16, 0})) << "another origin";
  EXPECT_FALSE(painter.present(square({0, 0, 1, 1}), 2.0, black, {16, 0}));

  // The window has no alpha: a translucent background is laid opaque, down to the last row.
  EXPECT_TRUE(painter.present(square({0, 0, 1, 1}), 1.0, Color{1, 1, 1, 0.5f}));
  EXPECT_EQ(pixel(40, 30), 0xffffffu);
  EXPECT_EQ(pixel(63, 47), 0xffffffu);
  EXPECT_EQ(pixel(4, 4), 0x0000ffu);

  // After an expose the frame is painted whatever it shows.
  scribble(4, 4);
  painter.invalidate();
  EXPECT_TRUE(painter.present(square({0, 0, 1, 1}), 2.0, black, {16, 0}));
  EXPECT_EQ(pixel(4, 4), 0x0000ffu);
}

}  // namespace
