// A certificate authority of the test's own, and a server certificate it signed for
// localhost (CN localhost, SAN DNS:localhost, IP:127.0.0.1, IP:::1), written as PEM files
// into a temporary folder. A client trusts it through SSL_CERT_FILE = ca_file().
#pragma once

#include <filesystem>

#include "harness/temp_dir.h"

namespace tovrel::testing {

class TestCa {
 public:
  // Aborts the test program when OpenSSL fails: nothing sensible can follow. `san` is the
  // server certificate's subjectAltName, for tests of the host name check.
  explicit TestCa(const char* san = "DNS:localhost,IP:127.0.0.1,IP:::1");

  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& cert_file() const { return cert_file_; }  // server certificate
  const std::filesystem::path& key_file() const { return key_file_; }    // its private key

 private:
  TempDir dir_;
  std::filesystem::path ca_file_, cert_file_, key_file_;
};

// Sets SSL_CERT_FILE for the lifetime of the object and puts the old value back after.
class TrustFile {
 public:
  explicit TrustFile(const std::filesystem::path& file);
  ~TrustFile();
  TrustFile(const TrustFile&) = delete;
  TrustFile& operator=(const TrustFile&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace tovrel::testing
