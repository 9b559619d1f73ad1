/*
 * Reads the settings document into a SettingsFile and writes it back. Both readers end in
 * from_document, which checks the member types and answers every fault with the one text of
 * not_a_settings_file. Text in memory is parsed directly, while a path is streamed through
 * CheckedFileBuf, which feeds the parser and records what the parser cannot report: a read error,
 * invalid UTF-8 and a leading byte-order mark. The first two are settled only once the parser has
 * stopped. Writing fills an ordered document, so the order of the assignments is the order of the
 * keys.
 */
#include "export/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <streambuf>

#include "db/account_json.h"
#include "lib/json_strict.h"
#include "lib/utf8.h"

namespace tovrel::exporting {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Any fault of the document; the reason stays here.
std::unexpected<Error> not_a_settings_file() { return fail(std::string(kNotASettingsFile)); }

// The result points into `object` and is valid only as long as the document. A member holding JSON
// null gives a non-null pointer; only a missing key gives nullptr, so callers can tell the two
// apart.
const json* find(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A required text member.
bool read_text(const json& object, const char* key, std::string& out) {
  const json* v = find(object, key);
  if (v == nullptr || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// An optional text member: absent keeps the default, anything but a text is refused.
bool read_optional_text(const json& object, const char* key, std::string& out) {
  const json* v = find(object, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

// Accepts whole numbers from 0 to 4294967295. The number may be held as unsigned or signed, and
// each form is checked in its own type before the cast, so 4294967296 is refused instead of
// wrapping to 0. A value such as 2.0 is held as floating point and refused.
bool read_version(const json& v, std::uint32_t& out) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) return false;
  } else if (v.is_number_integer()) {
    if (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max()) return false;
  } else {
    return false;
  }
  out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
  return true;
}

// A false return can leave `out` partly filled; from_document then gives up the whole file.
bool read_template(const json& v, TplOut& out) {
  if (!v.is_object()) return false;
  if (!read_text(v, "name", out.name) || !read_optional_text(v, "subject", out.subject) ||
      !read_optional_text(v, "body_html", out.body_html)) {
    return false;
  }
  const json* files = find(v, "files");
  if (files == nullptr) return true;
  if (!files->is_array()) return false;
  for (const json& f : *files) {
    FileOut file;
    if (!f.is_object() || !read_text(f, "name", file.name) || !read_text(f, "data", file.data)) return false;
    out.files.push_back(std::move(file));
  }
  return true;
}

Result<SettingsFile> from_document(const json& doc) {
  if (!doc.is_object()) return not_a_settings_file();
  SettingsFile file;
  std::string format;
  const json* version = find(doc, "version");
  const json* accounts = find(doc, "accounts");
  const json* prefs = find(doc, "prefs");
  // Each pointer is tested before it is dereferenced, which relies on this order. `prefs` is
  // tested only for presence, so an explicit null passes.
  if (!read_text(doc, "format", format) || version == nullptr || !read_version(*version, file.version) ||
      accounts == nullptr || !accounts->is_array() || prefs == nullptr) {
    return not_a_settings_file();
  }
  for (const json& a : *accounts) {
    auto account = db::account_from_json(a);
    if (!account) return not_a_settings_file();
    file.accounts.push_back(std::move(*account));
  }
  file.prefs = *prefs;
  if (const json* c = find(doc, "credentials"); c != nullptr && !c->is_null()) {
    Sealed sealed;
    if (!c->is_object() || !read_text(*c, "salt", sealed.salt) || !read_text(*c, "nonce", sealed.nonce) ||
        !read_text(*c, "data", sealed.data)) {
      return not_a_settings_file();
    }
    file.credentials = std::move(sealed);
  }
  if (const json* t = find(doc, "templates"); t != nullptr) {
    if (!t->is_array()) return not_a_settings_file();
    for (const json& e : *t) {
      TplOut tpl;
      if (!read_template(e, tpl)) return not_a_settings_file();
      file.templates.push_back(std::move(tpl));
    }
  }
  if (format != kFormatName) return not_a_settings_file();
  return file;
}

// Reads a file in blocks of 1 MiB for the JSON parser and checks, block by block, that the
// bytes handed out so far are UTF-8 (a sequence cut by a block's end is checked with the next).
class CheckedFileBuf : public std::streambuf {
 public:
  explicit CheckedFileBuf(int fd) : fd_(fd), block_(kBlock) {}

  bool starts_with_bom() const { return starts_with_bom_; }
  bool invalid_utf8() const { return invalid_utf8_; }
  const std::optional<Error>& read_error() const { return read_error_; }

 protected:
  // Called when the parser has used up the block. One read may return less than asked, so reads
  // repeat until the block is full or the file ends; otherwise a byte-order mark split over two
  // reads would be missed. To the parser a read error looks like the end of the input, and
  // read_error_ is what tells them apart.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (at_end_) return traits_type::eof();
    std::size_t filled = 0;
    while (filled < block_.size()) {
      const ssize_t n = ::read(fd_, block_.data() + filled, block_.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_error_ = Error::from_errno(errno);
        at_end_ = true;
        return traits_type::eof();
      }
      if (n == 0) {
        at_end_ = true;
        break;
      }
      filled += static_cast<std::size_t>(n);
    }
    if (first_block_) {
      first_block_ = false;
      starts_with_bom_ = std::string_view(block_.data(), filled).starts_with(kBom);
    }
    // Runs for an empty last block too: a file of exactly 1 MiB shows its end only on the next
    // call, and a sequence still waiting in carry_ is then judged as cut off.
    check_utf8(std::string_view(block_.data(), filled));
    if (filled == 0) return traits_type::eof();
    setg(block_.data(), block_.data(), block_.data() + filled);
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  // How many bytes at the end of `d` begin a sequence that continues past it.
  static std::size_t open_tail(std::string_view d) {
    // Walks back to the lead byte. For a block ending in E2 82, k = 1 skips the continuation byte
    // 82, k = 2 finds E2 with length 3, and the result is 2. Had AC followed, k would be 3, the
    // sequence whole and the result 0.
    for (std::size_t k = 1; k <= 3 && k <= d.size(); ++k) {
      const auto c = static_cast<unsigned char>(d[d.size() - k]);
      if ((c & 0xC0) == 0x80) continue;
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return length > k ? k : 0;
    }
    return 0;
  }

  void check_utf8(std::string_view block) {
    if (invalid_utf8_) return;
    std::string bytes = carry_;
    bytes.append(block);
    // At the end of the file nothing can follow, so nothing is held back and a cut sequence counts
    // as invalid.
    const std::size_t keep = at_end_ ? 0 : open_tail(bytes);
    carry_ = bytes.substr(bytes.size() - keep);
    if (!utf8::is_valid(std::string_view(bytes).substr(0, bytes.size() - keep))) invalid_utf8_ = true;
  }

  int fd_;
  std::vector<char> block_;
  std::string carry_;  // the start of a sequence cut by the last block's end
  bool first_block_ = true;
  bool at_end_ = false;
  bool starts_with_bom_ = false;
  bool invalid_utf8_ = false;
  std::optional<Error> read_error_;
};

// Closes the descriptor on each way out of read_settings_file; the -1 of a failed open is left
// alone.
struct FdOwner {
  int fd;
  ~FdOwner() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<SettingsFile> parse_settings_file(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (text.starts_with(kBom)) return not_a_settings_file();
  auto doc = parse_json_strict(text);
  if (!doc) return not_a_settings_file();
  return from_document(*doc);
}

Result<SettingsFile> read_settings_file(const std::filesystem::path& path) {
  FdOwner file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(Error::from_errno(errno));
  CheckedFileBuf buf(file.fd);
  std::istream in(&buf);
  in.peek();  // reads the first block
  Result<json> doc = buf.starts_with_bom() ? not_a_settings_file() : parse_json_strict(in);
  // The order matters: after a read error the parser saw a cut-off input, and bad bytes can fail
  // the parse as well, so testing `doc` first would hide both causes behind the general text.
  if (buf.read_error()) return std::unexpected(*buf.read_error());
  if (buf.invalid_utf8()) return fail(std::string(kNotUtf8));
  if (!doc) return not_a_settings_file();
  return from_document(*doc);
}

std::string write_settings_file(const SettingsFile& file) {
  ordered_json doc = ordered_json::object();
  doc["format"] = kFormatName;
  doc["version"] = file.version;
  ordered_json accounts = ordered_json::array();
  for (const db::Account& a : file.accounts) accounts.push_back(db::account_to_json(a));
  doc["accounts"] = std::move(accounts);
  // A plain json object keeps its keys sorted, so the members of prefs come out in sorted order,
  // not in the order they were read.
  doc["prefs"] = ordered_json(file.prefs);
  if (file.credentials) {
    doc["credentials"] = ordered_json{
        {"salt", file.credentials->salt}, {"nonce", file.credentials->nonce}, {"data", file.credentials->data}};
  }
  if (!file.templates.empty()) {
    ordered_json templates = ordered_json::array();
    for (const TplOut& t : file.templates) {
      ordered_json files = ordered_json::array();
      for (const FileOut& f : t.files) files.push_back(ordered_json{{"name", f.name}, {"data", f.data}});
      templates.push_back(ordered_json{
          {"name", t.name}, {"subject", t.subject}, {"body_html", t.body_html}, {"files", std::move(files)}});
    }
    doc["templates"] = std::move(templates);
  }
  // The replace handler writes U+FFFD for bytes that are not UTF-8; the default handler would
  // throw.
  return doc.dump(2, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::replace);
}

}  // namespace tovrel::exporting
