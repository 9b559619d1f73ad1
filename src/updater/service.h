// The updater service: what the update check asks of the download server, and the
// installation of a downloaded update. In place of a shell's installer, an update here is a
// signed archive of the program, verified before it is kept and again before it is installed.
//
// The manifest (at the build's TOVREL_UPDATE_MANIFEST_URL, …/latest.json):
//   {"version": "0.1.34", "notes": "…", "pub_date": "…",
//    "platforms": {"linux-x86_64": {"url": "https://…/tovrel-0.1.34-linux-x86_64.zst",
//                                   "signature": "<the text of the archive's .minisig file>"}}}
// The archive is the program's executable compressed as one zstd frame; the signature is
// minisign's over the archive's bytes, with the build's TOVREL_UPDATE_PUBLIC_KEY, and its trusted
// comment names the signed file tovrel-VERSION.zst (minisign's default comment when it signs a
// file of that name), which binds the manifest's version to the signature.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "updater/minisign.h"

namespace tovrel::updater {

struct UpdateConfig {
  std::string manifest_url;      // empty: updates are not set up
  std::string public_key;        // minisign public key (see minisign.h)
  std::filesystem::path target;  // the installed executable that an update replaces
  std::chrono::milliseconds connect_limit = std::chrono::seconds(15);
  std::chrono::milliseconds manifest_limit = std::chrono::seconds(60);
  std::chrono::milliseconds download_limit = std::chrono::minutes(15);
};

// The manifest's entry for this platform.
struct UpdateRecord {
  std::string version;
  std::string url;
  std::string signature;  // the .minisig text
};

// The platform's key in the manifest: "linux-" followed by the machine ("x86_64", "aarch64").
std::string_view platform_key();

// Whether version `a` is newer than `b`; both MAJOR.MINOR.PATCH, or an error naming the text.
Result<bool> newer_version(std::string_view a, std::string_view b);

class Updater {
 public:
  // Fails with "Updates are not set up in this build." without a manifest address or key, and
  // when the key is not a minisign key.
  static Result<Updater> create(UpdateConfig config);

  // The manifest's update when it is newer than `running`; none when it is not (an older one is
  // logged as refused), or when the manifest has no entry for this platform.
  Result<std::optional<UpdateRecord>> check(std::string_view running) const;
  // Downloads the archive and answers its bytes once they verified against the record's
  // signature; a file that does not verify is dropped.
  Result<std::vector<unsigned char>> download(const UpdateRecord& record) const;
  // Checks bytes against the record's signature, and that the signature's trusted comment names
  // the record's version ("the update's signature is for version {signed}, not for the offered
  // {version}").
  Result<void> verify(const UpdateRecord& record, std::span<const unsigned char> archive) const;
  // Verifies the bytes again, unpacks them and replaces the target atomically with the result,
  // only when the target can be written by this user. On any failure the target stays as it was.
  Result<void> install(const UpdateRecord& record, std::span<const unsigned char> archive) const;

  const UpdateConfig& config() const { return config_; }

 private:
  Updater(UpdateConfig config, MinisignKey key) : config_(std::move(config)), key_(key) {}
  UpdateConfig config_;
  MinisignKey key_;
};

}  // namespace tovrel::updater
