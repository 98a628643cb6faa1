#include "kavra_ui/doc/change_hash.h"

#include <openssl/evp.h>

#include "kavra_ui/doc/change.h"
#include "kavra_ui/doc/state.h"

namespace kavra_ui::doc {

ChangeHash sha256(std::span<const std::uint8_t> bytes) {
  ChangeHash out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::optional<ChangeHash> change_hash(std::span<const std::uint8_t> bytes) {
  detail::State scratch;
  auto c = detail::decode_change(scratch, bytes);
  if (!c) return std::nullopt;
  return c->hash;
}

}  // namespace kavra_ui::doc
