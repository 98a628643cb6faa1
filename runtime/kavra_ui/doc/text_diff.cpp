/*
 * Replaces a text object's content through one splice that covers only the span between the
 * longest common code-point prefix and suffix of the old and new content. Nothing is spliced when
 * the two are equal.
 */
#include "kavra_ui/doc/text_diff.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "kavra_ui/doc/utf8.h"

namespace kavra_ui::doc {

Result<void> splice_text_diffed(Document& doc, ObjId text, std::string_view new_text) {
  auto old_text = doc.text(text);
  if (!old_text) return std::unexpected(old_text.error());
  auto old_chars = detail::decode_utf8(*old_text);
  auto new_chars = detail::decode_utf8(new_text);
  if (!old_chars || !new_chars) {
    return std::unexpected(Error{ErrorCode::InvalidUtf8, "text is not UTF-8"});
  }
  const std::u32string& a = *old_chars;
  const std::u32string& b = *new_chars;
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t prefix = 0;
  while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < limit - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
  const std::size_t removed = a.size() - prefix - suffix;
  std::string inserted;
  for (std::size_t k = prefix; k < b.size() - suffix; ++k) detail::append_utf8(inserted, b[k]);
  if (removed == 0 && inserted.empty()) return {};
  // The index and the removed count are in code points, not bytes, because both texts were decoded
  // before they were compared.
  return doc.splice_text(text, prefix, removed, inserted);
}

}  // namespace kavra_ui::doc
