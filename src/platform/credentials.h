// The credential layer: one secret per (service, user) pair, kept outside the store and the log.
//
// The real store is the desktop's Secret Service (gnome-keyring, KWallet) through libsecret:
// one item per secret in the default collection, schema "com.tovrel.Credential" with the
// string attributes `service` and `user`, labelled with the target name "<user>.<service>"
// (for example "account-12.tovrel") so the item reads the same in a keyring manager as the
// credential of the Windows build does in Credential Manager.
//
// Secrets keep the Windows build's size limit, measured the way Windows measures it: at most
// 2,560 bytes as UTF-16LE, that is 1,280 UTF-16 code units, where a character outside the
// Basic Multilingual Plane takes two. A settings file written on either system then holds
// only secrets that both can store.
//
// Every call blocks the calling thread for a D-Bus round trip; none takes a lock of ours.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/error.h"

namespace tovrel::platform {

// The largest secret, in bytes of its UTF-16LE form.
inline constexpr std::size_t kMaxSecretUtf16Bytes = 2560;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret of (service, user); none when there is no such entry; an error when the store
  // could not be read (no Secret Service, locked keyring, text that is not UTF-8).
  virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view user) = 0;
  // Creates the entry or replaces its secret.
  virtual Result<void> set(std::string_view service, std::string_view user, std::string_view secret) = 0;
  // Deletes the entry; every failure, a missing entry included, is ignored.
  virtual void remove(std::string_view service, std::string_view user) = 0;
};

// The Secret Service store, unless a test chose another with use_credential_store.
CredentialStore& credential_store();
// Tests only; nullptr goes back to the Secret Service. `store` is borrowed and must outlive
// its use.
void use_credential_store(CredentialStore* store);

// Whether `secret` may be stored: it must be UTF-8 and fit the size limit. Every store
// implementation checks this first, so the limit holds whichever store a caller gets.
// Over the limit: "Attribute 'password encoded as UTF-16' is longer than platform limit of
// 2560 chars".
Result<void> check_secret_fits(std::string_view secret);

// A store in memory for tests of code above this layer; can be told to fail reads/writes.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service, std::string_view user) override;
  Result<void> set(std::string_view service, std::string_view user, std::string_view secret) override;
  // Does nothing while fail_writes is set, as a failed deletion would.
  void remove(std::string_view service, std::string_view user) override;

  // Every entry, (service, user) to secret, so a test can compare the store before and after.
  std::map<std::pair<std::string, std::string>, std::string> entries();

  // Set by the test before the code under test runs; read without a lock.
  bool fail_reads = false;   // get answers an error
  bool fail_writes = false;  // set answers an error, remove keeps the entry

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;  // guarded by mu_
};

}  // namespace tovrel::platform
