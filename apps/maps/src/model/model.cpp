#include "model/model.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace maps {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Decodes the code point starting at `i`; answers it with its length, or length 0 when the
// bytes there are not valid UTF-8 (such bytes are never white space).
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  char32_t c = b0 & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (d.length == 0 || !is_unicode_white_space(d.code)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    const Decoded d = decode_at(text, start);
    if (d.length != end - start || !is_unicode_white_space(d.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

namespace {

// Cased: the letters with a case (Lu, Ll, Lt) and the few other characters of Unicode's
// Other_Lowercase and Other_Uppercase (modifier letters, roman numerals, circled letters).
bool is_cased(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER: return true;
    default: break;
  }
  static constexpr std::pair<char32_t, char32_t> kOtherCased[] = {
      {0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x02B0, 0x02B8},   {0x02C0, 0x02C1},   {0x02E0, 0x02E4},
      {0x0345, 0x0345},   {0x037A, 0x037A},   {0x10FC, 0x10FC},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},
      {0x1D9B, 0x1DBF},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2160, 0x217F},
      {0x24B6, 0x24E9},   {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F2, 0xA7F4},
      {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},   {0xAB69, 0xAB69},   {0x10780, 0x10780}, {0x10783, 0x10785},
      {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
      {0x1F170, 0x1F189},
  };
  return std::ranges::any_of(kOtherCased, [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Case-ignorable: marks, format characters, modifier letters and symbols, and the
// apostrophes, points and colons that stand inside words.
bool is_case_ignorable(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL: return true;
    default: break;
  }
  static constexpr char32_t kInWord[] = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4, 0x2018, 0x2019,
                                         0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
  return std::ranges::find(kInWord, c) != std::end(kInWord);
}

// Whether the capital sigma that starts at `at` ends a word: a cased character comes before
// it and none after it, case-ignorable characters skipped on both sides.
bool ends_word(std::string_view text, std::size_t at, std::size_t length) {
  bool cased_before = false;
  for (std::size_t end = at; end > 0;) {
    const std::size_t start = previous_start(text, end);
    const Decoded d = decode_at(text, start);
    if (d.length != end - start) break;  // not UTF-8: no case
    if (!is_case_ignorable(d.code)) {
      cased_before = is_cased(d.code);
      break;
    }
    end = start;
  }
  if (!cased_before) return false;
  for (std::size_t i = at + length; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (d.length == 0) return true;
    if (!is_case_ignorable(d.code)) return !is_cased(d.code);
    i += d.length;
  }
  return true;
}

}  // namespace

void append_lower_case(std::string& out, std::string_view text, std::size_t at, char32_t c) {
  constexpr char32_t kCapitalSigma = 0x03A3;
  if (c == 0x0130) {
    out.append("i\u0307");
    return;
  }
  if (c == kCapitalSigma) {
    out.append(ends_word(text, at, 2) ? "\u03C2" : "\u03C3");
    return;
  }
  char encoded[6];
  const gint size = g_unichar_to_utf8(g_unichar_tolower(c), encoded);
  out.append(encoded, static_cast<std::size_t>(size));
}

// Full lower-casing without language: the simple mapping of each code point, the one
// unconditional multi-character mapping (U+0130 to i and a combining dot) and the final
// sigma, which depends on the letters around it. No process locale changes the result:
// stored keys depend on it.
std::string lower_case_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char byte = text[i];
    if (static_cast<unsigned char>(byte) < 0x80) {
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
      ++i;
      continue;
    }
    const gunichar code = g_utf8_get_char_validated(text.data() + i, static_cast<gssize>(text.size() - i));
    if (code >= 0x110000) {  // not UTF-8 here: the byte has no case
      out.push_back(byte);
      ++i;
      continue;
    }
    append_lower_case(out, text, i, code);
    i += static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(byte)]);
  }
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

MapModel default_model() { return MapModel{}; }

Place new_place(std::string_view id, std::string_view name, PlaceCategory category, std::string_view address,
                double lat, double lon) {
  return Place{std::string(id), std::string(name), category, std::string(address), {lat, lon}, false};
}

void commit_search(std::vector<std::string>& recents, std::string_view query) {
  const std::string_view trimmed = trim_unicode(query);
  if (trimmed.empty()) return;
  std::erase_if(recents, [&](const std::string& r) { return equals_ignore_ascii_case(r, trimmed); });
  recents.insert(recents.begin(), std::string(trimmed));
  if (recents.size() > kMaxRecents) recents.resize(kMaxRecents);
}

void commit_search(MapModel& model, std::string_view query) { commit_search(model.recents, query); }

std::vector<const Place*> saved_places(const MapModel& model) {
  std::vector<const Place*> out;
  for (const Place& p : model.places) {
    if (p.saved) out.push_back(&p);
  }
  return out;
}

bool toggle_saved(MapModel& model, std::string_view id) {
  for (Place& p : model.places) {
    if (p.id == id) {
      p.saved = !p.saved;
      return p.saved;
    }
  }
  return false;
}

void upsert_place(MapModel& model, Place place) {
  for (Place& p : model.places) {
    if (p.id == place.id) {
      place.saved = place.saved || p.saved;
      p = std::move(place);
      return;
    }
  }
  model.places.push_back(std::move(place));
}

const Place* find_place(const MapModel& model, std::string_view id) {
  for (const Place& p : model.places) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

const Place* selected_place(const MapModel& model) {
  if (!model.selected) return nullptr;
  return find_place(model, *model.selected);
}

}  // namespace maps
