/*
 * Carries an update from the manifest to the installed executable in stages: check compares
 * versions and yields a record, download fetches that record's archive, and install unpacks it
 * over the target. Both download and install pass through verify, which ties the bytes to the
 * build's key and the version in the signed comment to the version the manifest claims. The object
 * holds only its configuration and the parsed key and does not change after creation, so the
 * caller keeps the record and the archive between the stages. Failures come back as results with a
 * context that names the stage.
 */
#include "updater/service.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "lib/deleter.h"
#include "lib/json_strict.h"
#include "lib/log.h"
#include "net/https.h"
#include "platform/atomic_file.h"

namespace tovrel::updater {
namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "tovrel_lib::updater";
// Sizes in bytes: 1 MiB for the manifest, 256 MiB for the compressed archive and 512 MiB for the
// unpacked program.
constexpr std::size_t kMaxManifest = std::size_t{1} << 20;
constexpr std::size_t kMaxArchive = std::size_t{256} << 20;
constexpr std::size_t kMaxProgram = std::size_t{512} << 20;

// Reads exactly three unsigned numbers. For "0.1.34" the first two rounds take 0 and 1 and drop
// the dot after each, and the last takes 34 and must reach the end of the text. So "1.2" fails for
// want of a second dot, "1.2.3-rc1" fails on what follows the 3, and a number beyond 64 bits fails
// through `ec`. The end is tested before `*end` is read, because the view need not be followed by
// a readable character.
Result<std::array<std::uint64_t, 3>> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parts[static_cast<std::size_t>(i)]);
    const bool last = i == 2;
    if (ec != std::errc() || end == rest.data() ||
        (last ? end != rest.data() + rest.size() : (end == rest.data() + rest.size() || *end != '.')))
      return fail(fmt::format("\"{}\" is not a version number", text));
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()) + (last ? 0 : 1));
  }
  return parts;
}

// Null both when the key is absent and when `obj` is not an object, so lookups in a manifest of
// unexpected shape need no checks of their own. The pointer leads into `obj` and is valid only
// while that lives unchanged.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

Result<std::string> text_member(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (v == nullptr || !v->is_string()) return fail(fmt::format("the manifest has no text `{}`", key));
  return v->get<std::string>();
}

// The version a verified signature vouches for. It is read from the field "file:" of the trusted
// comment, whose fields are separated by tabs, in the form that minisign writes by default when
// it signs tovrel-VERSION.zst: "timestamp:1767225600\tfile:tovrel-0.1.34.zst\thashed". The
// manifest is not signed, so this is the only version of an update that can be trusted.
Result<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "file:tovrel-";
  constexpr std::string_view kSuffix = ".zst";
  std::string_view rest = trusted_comment;
  while (!rest.empty()) {
    const std::size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    if (!field.starts_with(kField) || !field.ends_with(kSuffix) || field.size() < kField.size() + kSuffix.size())
      continue;
    const std::string_view version = field.substr(kField.size(), field.size() - kField.size() - kSuffix.size());
    // A field whose middle part is not a plain version is passed over and the search goes on:
    // "file:tovrel-0.1.34-linux-x86_64.zst" leaves "0.1.34-linux-x86_64", which does not parse.
    // The first field that fits decides.
    if (parse_version(version)) return std::string(version);
  }
  return fail("the update's signature names no version (its trusted comment has no file:tovrel-VERSION.zst)");
}

using DctxPtr = std::unique_ptr<ZSTD_DCtx, Deleter<ZSTD_freeDCtx>>;

// The program inside the archive: one complete zstd frame and nothing after it.
Result<std::vector<unsigned char>> unpack(std::span<const unsigned char> archive) {
  DctxPtr ctx(ZSTD_createDCtx());
  if (!ctx) return fail("the update could not be unpacked: out of memory");
  std::vector<unsigned char> out;
  ZSTD_inBuffer in{archive.data(), archive.size(), 0};
  // Starts as nonzero, meaning an unfinished frame, so that an empty archive, for which the loop
  // never runs, is reported as cut short instead of giving an empty program.
  std::size_t rc = 1;
  while (in.pos < in.size) {
    const std::size_t at = out.size();
    // Each round adds room for one full output buffer and then cuts the vector back to the bytes
    // written, so `out` holds nothing but unpacked data between rounds.
    out.resize(at + ZSTD_DStreamOutSize());
    ZSTD_outBuffer o{out.data() + at, ZSTD_DStreamOutSize(), 0};
    rc = ZSTD_decompressStream(ctx.get(), &o, &in);
    out.resize(at + o.pos);
    if (ZSTD_isError(rc)) return fail(fmt::format("the update could not be unpacked: {}", ZSTD_getErrorName(rc)));
    // Tested in every round, not at the end, so a small archive that expands enormously is stopped
    // at most one output buffer past the limit.
    if (out.size() > kMaxProgram) return fail("the update could not be unpacked: the program is too large");
    // Zero means that the frame is complete and flushed. Without this test the next round would
    // begin reading the remaining bytes as another frame and append its content to the program.
    if (rc == 0 && in.pos < in.size) return fail("the update could not be unpacked: data after its end");
  }
  if (rc != 0) return fail("the update could not be unpacked: the archive is cut short");
  return out;
}

}  // namespace

// Fixed when the program is compiled, not by asking the running machine. On other processors the
// key is "linux-unknown", and check then finds no update unless the manifest has an entry of that
// name.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

// Compares the parts as numbers from left to right, so 0.1.10 is newer than 0.1.9 although it
// sorts before it as text. Equal versions are not newer.
Result<bool> newer_version(std::string_view a, std::string_view b) {
  const auto va = TOVREL_TRY(parse_version(a));
  const auto vb = TOVREL_TRY(parse_version(b));
  return va > vb;
}

// The key is parsed here once, so an Updater cannot exist with an unreadable key and the later
// stages need not test for it.
Result<Updater> Updater::create(UpdateConfig config) {
  if (config.manifest_url.empty() || config.public_key.empty()) return fail("Updates are not set up in this build.");
  auto key = parse_minisign_key(config.public_key);
  if (!key) return std::unexpected(std::move(key).error().context("Updates are not set up in this build."));
  return Updater(std::move(config), *key);
}

Result<std::optional<UpdateRecord>> Updater::check(std::string_view running) const {
  const auto context = [](Error e) {
    return std::unexpected(std::move(e).context("could not read the update manifest"));
  };
  auto answer = net::https_request({.url = config_.manifest_url,
                                    .headers = {"Accept: application/json"},
                                    .connect_limit = config_.connect_limit,
                                    .total_limit = config_.manifest_limit,
                                    .max_body = kMaxManifest,
                                    .follow_redirects = true});
  if (!answer) return context(std::move(answer).error());
  if (answer->status < 200 || answer->status > 299)
    return context(Error::make(fmt::format("the server answered {}", answer->status)));
  auto doc = parse_json_strict(answer->body);
  if (!doc) return context(std::move(doc).error());

  auto version = text_member(*doc, "version");
  if (!version) return context(std::move(version).error());
  const json* platforms = member(*doc, "platforms");
  const json* entry = platforms != nullptr ? member(*platforms, std::string(platform_key()).c_str()) : nullptr;
  // Tested before the versions are compared, so a release without a build for this platform is no
  // error and logs nothing, whatever its version.
  if (entry == nullptr) return std::nullopt;
  auto newer = newer_version(*version, running);
  if (!newer) return context(std::move(newer).error());
  // The first comparison cannot tell equal from older, so a second one with the sides exchanged
  // does: running 0.1.34 against an offered 0.1.34 is silent, against 0.1.33 it logs the warning.
  if (!*newer) {
    // An older version offered as the newest is a server that would take the user back to
    // something already replaced, perhaps for a flaw it had: say so, and keep what runs.
    if (auto older = newer_version(running, *version); older && *older)
      log::warn(kLogTarget, "update refused: the server offers {}, older than the running {}", *version, running);
    return std::nullopt;
  }

  // Read only once the version is known to be newer, so an incomplete entry for a version already
  // installed does not turn the check into an error.
  auto url = text_member(*entry, "url");
  if (!url) return context(std::move(url).error());
  auto signature = text_member(*entry, "signature");
  if (!signature) return context(std::move(signature).error());
  return UpdateRecord{*version, *url, *signature};
}

Result<std::vector<unsigned char>> Updater::download(const UpdateRecord& record) const {
  auto answer = net::https_request({.url = record.url,
                                    .connect_limit = config_.connect_limit,
                                    .total_limit = config_.download_limit,
                                    .max_body = kMaxArchive,
                                    .follow_redirects = true});
  if (!answer) return std::unexpected(std::move(answer).error().context("could not download the update"));
  if (answer->status < 200 || answer->status > 299)
    return fail(fmt::format("could not download the update: the server answered {}", answer->status));
  std::vector<unsigned char> bytes(answer->body.begin(), answer->body.end());
  TOVREL_TRY(verify(record, bytes));
  return bytes;
}

// The order matters: the trusted comment may be believed only after verify_minisign has accepted
// its signature. The versions are then compared as text. If the manifest offers 0.2.0 but points
// to an archive and signature made for 0.1.20, the signature itself is valid, and only this
// comparison refuses the downgrade.
Result<void> Updater::verify(const UpdateRecord& record, std::span<const unsigned char> archive) const {
  auto sig = TOVREL_TRY(parse_minisign_signature(record.signature));
  TOVREL_TRY(verify_minisign(key_, sig, archive));
  const std::string version = TOVREL_TRY(signed_version(sig.trusted_comment));
  if (version != record.version)
    return fail(
        fmt::format("the update's signature is for version {}, not for the offered {}", version, record.version));
  return {};
}

Result<void> Updater::install(const UpdateRecord& record, std::span<const unsigned char> archive) const {
  // The archive comes from the caller and may have been held for a long time since the download,
  // so the earlier check is not relied on. Unpacking is also finished before the target is
  // touched, so a bad archive cannot leave a partial program.
  TOVREL_TRY(verify(record, archive));
  const auto program = TOVREL_TRY(unpack(archive));

  const auto& target = config_.target;
  const std::string where = fmt::format("the installed program {} cannot be replaced by this user", target.string());
  struct stat st {};
  if (target.empty() || ::stat(target.c_str(), &st) != 0)
    return std::unexpected(Error::from_errno(errno).context(where));
  const auto dir = target.parent_path();
  // The replacement is a rename inside the program's folder, so both must be writable.
  if (::access(target.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0)
    return std::unexpected(Error::from_errno(errno).context(where));
  // The mask keeps the permission bits of the present file and drops its type bits, so 0100755
  // becomes 0755 and the new program stays executable.
  auto written = platform::write_file_atomically(target, program, st.st_mode & 07777);
  if (!written) return std::unexpected(std::move(written).error().context("could not install the update"));
  return {};
}

}  // namespace tovrel::updater
