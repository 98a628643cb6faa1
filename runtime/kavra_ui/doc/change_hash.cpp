#include "kavra_ui/doc/change_hash.h"

#include <openssl/evp.h>

#include "kavra_ui/doc/change.h"
#include "kavra_ui/doc/state.h"

namespace kavra_ui::doc {

namespace {

// The digest fetched from its provider once: given the built-in handle, every digest would
// look it up again, which costs more than hashing a small change.
const EVP_MD* sha256_digest() {
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

ChangeHash sha256(std::span<const std::uint8_t> bytes) {
  ChangeHash out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, sha256_digest(), nullptr);
  return out;
}

std::optional<ChangeHash> change_hash(std::span<const std::uint8_t> bytes) {
  detail::State scratch;
  auto c = detail::decode_change(scratch, bytes);
  if (!c) return std::nullopt;
  return c->hash;
}

}  // namespace kavra_ui::doc
