/*
 * Parses the arguments after the program name into a LaunchArgs, checks shot sizes, and builds the
 * usage text from the same ArgumentTable. parse walks the arguments once: it splits an inline
 * "--name=value", decides whether the name takes a value, then takes the value inline or from the
 * next argument. It stops at the first fault with a one-line message, so a LaunchArgs comes back
 * only when every argument was understood.
 */
#include "kavra_ui/launch/args.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace kavra_ui::launch {

namespace {

constexpr std::uint32_t max_shot_side = 16384;

bool declared(const std::vector<std::string>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

// Rejects an empty side, a sign, trailing characters ("12a" stops at 'a'), overflow, zero and
// anything above max_shot_side.
std::optional<std::uint32_t> parse_side(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value == 0 || value > max_shot_side) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ShotSize> parse_shot_size(std::string_view text) {
  // Splits at the first x: "800x600x2" leaves "600x2" as the height, which parse_side then
  // rejects.
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_side(text.substr(0, x));
  const auto height = parse_side(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return ShotSize{*width, *height};
}

std::expected<LaunchArgs, std::string> LaunchArgs::parse(const ArgumentTable& table,
                                                         std::span<const std::string_view> args) {
  LaunchArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> inline_value;
    // Only "--" arguments split at '=': "-h=1" stays whole and is reported as an unknown argument.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // The built-in names are tested before the table, so an application that declares "--theme" or
    // "--help" gets the launcher's meaning.
    const bool takes_value =
        arg == "--shot" || arg == "--shot-size" || arg == "--theme" || declared(table.options, arg);
    if (!takes_value) {
      if (inline_value) return std::unexpected(fmt::format("{} takes no value", arg));
      if (arg == "--help" || arg == "-h") {
        out.help_ = true;
      } else if (declared(table.flags, arg)) {
        out.flags_.emplace(arg);
      } else {
        return std::unexpected(fmt::format("unknown argument {}", arg));
      }
      continue;
    }
    std::string_view value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
      value = args[++i];
    } else {
      return std::unexpected(fmt::format("{} needs a value", arg));
    }
    if (arg == "--shot") {
      if (value.empty()) return std::unexpected(std::string("--shot needs a path"));
      out.shot_path_ = std::filesystem::path(value);
    } else if (arg == "--shot-size") {
      // An invalid size ends the parse with an error, so no LaunchArgs carrying the empty size is
      // returned.
      out.shot_size_ = parse_shot_size(value);
      if (!out.shot_size_) {
        return std::unexpected(fmt::format("--shot-size wants WIDTHxHEIGHT (1 to {}), not {}", max_shot_side, value));
      }
    } else if (arg == "--theme") {
      if (value == "light") {
        out.theme_ = ThemeChoice::Light;
      } else if (value == "dark") {
        out.theme_ = ThemeChoice::Dark;
      } else {
        return std::unexpected(fmt::format("--theme wants light or dark, not {}", value));
      }
    } else {
      // A repeated option keeps its last value, and a repeated flag collapses into one entry of
      // the set.
      out.values_.insert_or_assign(std::string(arg), std::string(value));
    }
  }
  return out;
}

bool LaunchArgs::has(std::string_view flag) const { return flags_.contains(flag); }

std::optional<std::string> LaunchArgs::value(std::string_view option) const {
  const auto found = values_.find(option);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::string usage(std::string_view program, const ArgumentTable& table) {
  std::string out = fmt::format("usage: {}", program);
  for (const auto& flag : table.flags) out += fmt::format(" [{}]", flag);
  for (const auto& option : table.options) out += fmt::format(" [{} VALUE]", option);
  out += " [--shot PATH] [--shot-size WxH] [--theme light|dark] [--help]\n";
  return out;
}

}  // namespace kavra_ui::launch
