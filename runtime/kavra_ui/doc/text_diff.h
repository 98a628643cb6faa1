#pragma once
// Edits a text object to hold a new content with the smallest splice: the common prefix
// and the common suffix of the old and the new content stay untouched, so concurrent
// edits elsewhere in the text survive a merge.

#include <string_view>

#include "kavra_ui/doc/document.h"

namespace kavra_ui::doc {

[[nodiscard]] Result<void> splice_text_diffed(Document& doc, ObjId text, std::string_view new_text);

}  // namespace kavra_ui::doc
