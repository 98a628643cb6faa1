/*
 * Stores recent search texts as one map entry per normalised key, each entry holding its text and
 * rank. Reading drops entries without text and orders the rest by rank. Writing reranks the whole
 * list and marks any key not written as deleted.
 */
#include "doc/recents.h"

#include <algorithm>
#include <limits>
#include <set>

#include "doc/entries.h"
#include "model/model.h"

namespace maps {

namespace {

constexpr std::string_view kRecents = "recents";

}  // namespace

// Each byte of the trimmed, lower-cased text becomes two hex digits, high nibble first, so the key
// is twice the byte length. For example, byte 0xC3 becomes "c3".
std::string recent_key(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::string lowered = lower_case_unicode(trim_unicode(text));
  std::string key;
  key.reserve(lowered.size() * 2);
  for (const char c : lowered) {
    const auto byte = static_cast<unsigned char>(c);
    key.push_back(kDigits[byte >> 4]);
    key.push_back(kDigits[byte & 0x0F]);
  }
  return key;
}

std::optional<RecentEntry> read_recent_entry(const kdoc::Document& doc, kdoc::ObjId entry, std::string_view key) {
  auto text = get_text(doc, entry, "text");
  if (!text) return std::nullopt;
  // An entry with no rank gets the largest `uint64_t` value, so it sorts after every ranked entry,
  // with ties broken by key.
  return RecentEntry{std::string(key), get_u64(doc, entry, "rank").value_or(std::numeric_limits<std::uint64_t>::max()),
                     std::move(*text)};
}

std::vector<std::string> read_recents(const kdoc::Document& doc, kdoc::ObjId root) {
  auto entries = read_live_entries(doc, root, kRecents, read_recent_entry);
  std::stable_sort(entries.begin(), entries.end(), [](const RecentEntry& a, const RecentEntry& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.key < b.key;
  });
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (auto& entry : entries) texts.push_back(std::move(entry.text));
  return texts;
}

void write_recents(kdoc::Document& doc, kdoc::ObjId root, const std::vector<std::string>& texts) {
  const kdoc::ObjId recents = ensure_map(doc, root, kRecents);
  std::set<std::string, std::less<>> kept;
  // Texts that differ only in case share a key, so the later one overwrites the earlier. For
  // example, ["Cafe", "cafe"] leaves a single entry with text "cafe" and rank 1.
  for (std::size_t rank = 0; rank < texts.size(); ++rank) {
    std::string key = recent_key(texts[rank]);
    const kdoc::ObjId entry = ensure_map(doc, recents, key);
    put_text(doc, entry, "text", texts[rank]);
    put_u64(doc, entry, "rank", rank);
    // Clears the delete mark, so a key that was deleted earlier comes back to life.
    put_bool(doc, entry, "deleted", false);
    kept.insert(std::move(key));
  }
  mark_deleted_except(doc, recents, [&](std::string_view key) { return kept.contains(key); });
}

}  // namespace maps
