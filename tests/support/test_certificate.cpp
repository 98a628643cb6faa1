#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kavra_test {

namespace {

// Adapts an OpenSSL free function for unique_ptr, so the key, the certificate and each extension
// are freed on every path, including when require throws.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both the certificate itself, because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  require(ext && X509_add_ext(cert, ext.get(), -1) == 1, "extension");
}

struct CloseFile {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The file is closed when `file` leaves scope, even when the write check throws; the PEM writers
// return 1 on success.
void write_pem(const std::filesystem::path& path, auto write) {
  std::unique_ptr<FILE, CloseFile> file(std::fopen(path.c_str(), "w"));
  require(file != nullptr, "open output file");
  require(write(file.get()) == 1, "write PEM");
}

}  // namespace

TestCertificate::TestCertificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavra-cert-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "temporary directory");
  dir_ = pattern;

  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key");
  std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
  require(cert != nullptr, "certificate");
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  // The IP subject alternative name is what a client matches against 127.0.0.1.
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
  require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

  write_pem(dir_ / "key.pem",
            [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  write_pem(dir_ / "cert.pem", [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
}

TestCertificate::~TestCertificate() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace kavra_test
