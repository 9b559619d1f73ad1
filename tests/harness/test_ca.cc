/*
 * Builds a throwaway certificate chain with OpenSSL: a self-signed CA and a server certificate
 * signed by it, each with a fresh P-256 key. TestCa makes the CA first, because the server
 * certificate takes its issuer name, key identifier and signature from it, then writes both
 * certificates and the server's key as PEM files. The CA's key is not written and goes away when
 * the constructor returns. TrustFile stands apart: it points SSL_CERT_FILE at a file and undoes
 * that on destruction.
 */
#include "harness/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tovrel::testing {
namespace {

template <auto Fn>
struct Deleter {
  void operator()(auto* p) const { Fn(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "test CA: %s failed\n", what);
    std::abort();
  }
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// ctx names issuer and subject because some values are worked out from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a copy, so
// ext is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Without an issuer the certificate names itself as issuer and is signed with its own `key`. `san`
// is read only for a non-CA certificate.
CertPtr make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial, bool is_ca,
                  const char* san) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, the version that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_subject_alt_name, san);
  }
  // Signing comes last because the signature covers everything set above. The call returns the
  // signature's size, or 0 on failure.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

void write_pem(const std::filesystem::path& path, auto&& writer) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "opening a PEM file");
  check(writer(f) == 1, "writing a PEM file");
  std::fclose(f);
}

}  // namespace

TestCa::TestCa(const char* san)
    : ca_file_(dir_ / "ca.pem"), cert_file_(dir_ / "server.pem"), key_file_(dir_ / "server-key.pem") {
  KeyPtr ca_key = new_key();
  CertPtr ca = make_cert(ca_key.get(), "Tovrel Test CA", nullptr, nullptr, 1, true, nullptr);
  KeyPtr key = new_key();
  CertPtr cert = make_cert(key.get(), "localhost", ca.get(), ca_key.get(), 2, false, san);
  write_pem(ca_file_, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()); });
  write_pem(cert_file_, [&](std::FILE* f) { return PEM_write_X509(f, cert.get()); });
  write_pem(key_file_,
            [&](std::FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

TrustFile::TrustFile(const std::filesystem::path& file) {
  // The value is copied, since the setenv below may invalidate the pointer.
  if (const char* old = std::getenv("SSL_CERT_FILE")) {
    had_ = true;
    old_ = old;
  }
  ::setenv("SSL_CERT_FILE", file.c_str(), 1);
}

TrustFile::~TrustFile() {
  // had_ tells a variable that was unset from one that was empty. Nested objects must end in
  // reverse order, or a stale value is put back.
  if (had_) {
    ::setenv("SSL_CERT_FILE", old_.c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
}

}  // namespace tovrel::testing
