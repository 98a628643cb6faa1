#pragma once
// The launch arguments: the application's declared flags and options, and the launcher's
// own (--shot PATH, --shot-size WxH, --theme light|dark, --help).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavra_ui::launch {

enum class ThemeChoice { Light, Dark };

struct ShotSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const ShotSize&) const = default;
};

// What the application declares it understands.
struct ArgumentTable {
  std::vector<std::string> flags;
  std::vector<std::string> options;
};

class LaunchArgs {
 public:
  // Reads the arguments after the program name against the table. The error is one line
  // naming the offending argument.
  static std::expected<LaunchArgs, std::string> parse(const ArgumentTable& table,
                                                      std::span<const std::string_view> args);

  bool has(std::string_view flag) const;
  std::optional<std::string> value(std::string_view option) const;

  // True when any declared flag or option was given.
  bool any_declared() const { return !flags_.empty() || !values_.empty(); }

  bool help() const { return help_; }
  const std::optional<std::filesystem::path>& shot_path() const { return shot_path_; }
  const std::optional<ShotSize>& shot_size() const { return shot_size_; }
  const std::optional<ThemeChoice>& theme() const { return theme_; }

 private:
  std::set<std::string, std::less<>> flags_;
  std::map<std::string, std::string, std::less<>> values_;
  bool help_ = false;
  std::optional<std::filesystem::path> shot_path_;
  std::optional<ShotSize> shot_size_;
  std::optional<ThemeChoice> theme_;
};

// "WIDTHxHEIGHT" with both between 1 and 16384; anything else is none.
std::optional<ShotSize> parse_shot_size(std::string_view text);

// The usage text for the table, beginning "usage: " and the program name.
std::string usage(std::string_view program, const ArgumentTable& table);

}  // namespace kavra_ui::launch
