#pragma once
// Translations of interface texts; a text without a translation stands for itself.

#include <map>
#include <string>
#include <string_view>

namespace kavra_ui::i18n {

class I18nManager {
 public:
  // The process's manager (the user's language).
  static I18nManager& global();

  void insert(std::string source, std::string translation);
  std::string lookup(std::string_view source) const;

 private:
  std::map<std::string, std::string, std::less<>> table_;
};

}  // namespace kavra_ui::i18n
