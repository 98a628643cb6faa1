/*
 * Turns identifiers into labels for users and merges the contexts that travel with an action.
 * split_words cuts an identifier into words, is_acronym decides which words keep their case, and
 * humanize_identifier joins them with the first word capitalised. The context methods fill a
 * context's unset parts from an application or from defaults.
 */
#include "kavra_actions/context.h"

#include <algorithm>
#include <utility>

namespace kavra_actions::context {

namespace {

// ASCII only: any other byte counts as neither case nor digit, so it never starts a new word and
// is never recased.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '_' || c == '-' || c == '.' || c == ' ' || c == '\t'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// A digit followed by a capital also breaks: "v2Route" gives "v2", "Route". Runs of separators
// give no empty words, because flush skips an empty word.
std::vector<std::string> split_words(std::string_view id) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(std::exchange(word, {}));
  };
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (is_separator(c)) {
      flush();
      continue;
    }
    if (!word.empty() && is_upper(c)) {
      const char prev = word.back();
      const bool next_lower = i + 1 < id.size() && is_lower(id[i + 1]);
      // "setRoute" breaks before R; "HTTPServer" breaks before the S that starts "Server".
      if (is_lower(prev) || is_digit(prev) || (is_upper(prev) && next_lower)) flush();
    }
    word.push_back(c);
  }
  flush();
  return words;
}

// A single capital is not an acronym and gets lowercased, while "ID" or "V2" (no lower case, at
// least one capital) stay as written.
bool is_acronym(const std::string& word) {
  return word.size() > 1 && std::ranges::none_of(word, is_lower) && std::ranges::any_of(word, is_upper);
}

}  // namespace

// "HTTPServer" splits into HTTP, Server; HTTP stays as written and Server becomes "server", giving
// "HTTP server". Input made only of separators gives an empty string; front() is never reached on
// an empty word.
std::string humanize_identifier(std::string_view identifier) {
  std::string out;
  for (auto& word : split_words(identifier)) {
    if (!is_acronym(word)) std::ranges::transform(word, word.begin(), to_lower);
    if (out.empty()) {
      word.front() = to_upper(word.front());
    } else {
      out.push_back(' ');
    }
    out += word;
  }
  return out;
}

// Replaces any application already set and moves the whole context out, so it is called on
// temporaries in a chain.
ActionContext ActionContext::with_application(std::string id, std::string name) && {
  application = ApplicationPart{std::move(id), std::move(name)};
  return std::move(*this);
}

// This context's own subjects, duplicates included, come first; a default subject is appended only
// if absent: {"a","a"} with defaults {"b","a"} gives {"a","a","b"}.
ActionContext ActionContext::enriched_by(const ActionContext& defaults) const {
  ActionContext out = *this;
  if (out.label.empty()) out.label = defaults.label;
  if (!out.application) out.application = defaults.application;
  if (!out.resource) out.resource = defaults.resource;
  if (!out.origin) out.origin = defaults.origin;
  for (const auto& subject : defaults.subjects) {
    if (std::ranges::find(out.subjects, subject) == out.subjects.end()) out.subjects.push_back(subject);
  }
  return out;
}

}  // namespace kavra_actions::context
