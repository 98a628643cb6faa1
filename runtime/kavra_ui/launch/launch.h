#pragma once
// The launcher: everything between `main` and the application object. It parses the
// arguments against the descriptor, runs shot mode or opens the persistent document and the
// window, offers the application to the desktop shell on the session bus, runs the event
// loop and ends the process.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kavra_ui/app/app.h"
#include "kavra_ui/app/toolkit_app.h"
#include "kavra_ui/doc/document.h"
#include "kavra_ui/launch/args.h"
#include "kavra_ui/persist/persist.h"
#include "kavra_ui/scene/scene.h"

namespace kavra_ui::launch {

// The shot callback's answer.
struct ShotOutcome {
  enum class Kind : std::uint8_t { NotAShot, Failed, Done };
  Kind kind = Kind::NotAShot;
  std::string message;

  static ShotOutcome not_a_shot() { return {Kind::NotAShot, {}}; }
  static ShotOutcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static ShotOutcome done() { return {Kind::Done, {}}; }
};

// Paints the application's icon into the square (0, 0)–(size, size).
using IconPainter = std::function<void(scene::Scene&, double size)>;

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct LaunchSpec {
  std::string app_id;
  std::vector<std::string> flags;
  // Options that take a value ("--panel VALUE").
  std::vector<std::string> options;
  // The application for an ordinary run without launch flags ...
  std::function<std::unique_ptr<app::ToolkitApp>()> new_app;
  // ... and the one built from the launch arguments, used when any flag or option is given.
  std::function<std::unique_ptr<app::ToolkitApp>(const LaunchArgs&)> new_app_from_args;
  // Runs before anything else; declines with NotAShot when the arguments ask for no shot.
  std::function<ShotOutcome(const LaunchArgs&)> render_shot;
  std::function<void(app::App&)> register_actions;
  std::function<WindowSize()> default_window_size;
  // Whether to offer the application to the desktop shell on the session bus.
  std::function<bool()> offer_to_shell;
  std::function<std::expected<persist::Opened, persist::Error>(std::string_view app_id)> open_document;
  // The window's icon, the same picture as the icon the program installs.
  IconPainter paint_icon;
  bool resizable = true;
  bool start_maximized = false;
  // Follow the desktop's colour-scheme preference unless --theme forces one.
  bool follow_desktop_theme = true;
  bool high_dpi = true;
};

// The process's exit status for the arguments (after the program name).
int run(const LaunchSpec& spec, std::string_view program, std::span<const std::string_view> args);

// Runs and ends the process with the status.
[[noreturn]] void run_or_exit(const LaunchSpec& spec, int argc, char** argv);

}  // namespace kavra_ui::launch
