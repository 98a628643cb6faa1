#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kavra_ui/launch/launch.h"
#include "kavra_ui/launch/window_module.h"
#include "kavra_ui/text/ui_font.h"

namespace kavra_ui::launch {

int run(const LaunchSpec& spec, std::string_view program, std::span<const std::string_view> args) {
  const ArgumentTable table{spec.flags, spec.options};
  const auto parsed = LaunchArgs::parse(table, args);
  if (!parsed) {
    fmt::print(stderr, "{}: {}\n{}", program, parsed.error(), usage(program, table));
    return 2;
  }
  if (parsed->help()) {
    fmt::print("{}", usage(program, table));
    return 0;
  }
  if (spec.render_shot) {
    const auto shot = spec.render_shot(*parsed);
    if (shot.kind == ShotOutcome::Kind::Done) return 0;
    if (shot.kind == ShotOutcome::Kind::Failed) {
      fmt::print(stderr, "{}: shot failed: {}\n", program, shot.message);
      return 1;
    }
  }
  if (parsed->shot_path()) {
    fmt::print(stderr, "{}: this application takes no shots\n", program);
    return 1;
  }
  // First, while the program has one thread.
  set_window_class(spec.app_id);
  auto object = parsed->any_declared() && spec.new_app_from_args ? spec.new_app_from_args(*parsed) : spec.new_app();
  WindowOptions options;
  options.app_id = spec.app_id;
  options.title = object->window_title();
  if (spec.default_window_size) options.size = spec.default_window_size();
  options.resizable = spec.resizable;
  options.start_maximized = spec.start_maximized;
  options.high_dpi = spec.high_dpi;
  options.forced_theme = parsed->theme();
  options.follow_desktop_theme = spec.follow_desktop_theme;
  options.offer_to_shell = !spec.offer_to_shell || spec.offer_to_shell();
  options.paint_icon = spec.paint_icon;
  // The document opens beside the window's own set-up; the window waits for it only when it
  // is ready to run the application.
  auto opening = std::async(std::launch::async, [&spec, &object] {
    auto document = spec.open_document(spec.app_id);
    if (document) object->document_opened(document->document);
    return document;
  });
  // So are the font configuration and the UI font's faces, which the first frame would load.
  const auto fonts = std::async(std::launch::async, text::ui_font_line_ratio);
  std::optional<app::App> host;
  const HostSource make_host = [&]() -> app::App& {
    auto document = opening.get();
    // Without its file the program still runs, on a document in memory, and says so.
    if (!document) {
      spdlog::warn("cannot open the document: {}", document.error().message);
      document = persist::Opened{
          doc::Document(),
          fmt::format("The document could not be opened ({}); changes will not be kept", document.error().message)};
    }
    app::State state(std::move(document->document));
    if (document->notice) state.set_document_notice(std::move(*document->notice));
    host.emplace(std::move(state), std::move(object));
    if (spec.register_actions) spec.register_actions(*host);
    return *host;
  };
  return run_window_module(options, make_host);
}

void run_or_exit(const LaunchSpec& spec, int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const std::string_view program = argc > 0 ? std::string_view(argv[0]) : std::string_view(spec.app_id);
  const int status = run(spec, program, args);
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace kavra_ui::launch
