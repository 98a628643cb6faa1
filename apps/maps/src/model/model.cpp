#include "model/model.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>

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

// Full lower-casing without context or language: the simple mapping of each code point, plus
// the one unconditional multi-character mapping (U+0130 to i and a combining dot). Capital
// sigma is always small sigma, and no process locale changes the result: stored keys depend on it.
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
    const auto length = static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(byte)]);
    if (code == 0x130) {
      out.append("i\u0307");
    } else {
      char encoded[6];
      const gint size = g_unichar_to_utf8(g_unichar_tolower(code), encoded);
      out.append(encoded, static_cast<std::size_t>(size));
    }
    i += length;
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
