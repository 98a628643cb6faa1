/*
 * Keeps a process-wide table from source texts to translations; lookup returns the source
 * unchanged when it has no entry.
 */
#include "kavra_ui/i18n/i18n.h"

namespace kavra_ui::i18n {

I18nManager& I18nManager::global() {
  static I18nManager manager;
  return manager;
}

void I18nManager::insert(std::string source, std::string translation) {
  // A repeated source replaces its earlier translation.
  table_.insert_or_assign(std::move(source), std::move(translation));
}

std::string I18nManager::lookup(std::string_view source) const {
  const auto it = table_.find(source);
  return it == table_.end() ? std::string(source) : it->second;
}

}  // namespace kavra_ui::i18n
