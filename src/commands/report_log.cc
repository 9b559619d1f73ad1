/*
 * Builds the log attachment in steps that depend on each other: both logs are read and repaired to
 * valid UTF-8, joined, tested for blankness, cut to their tail, masked and written out. The repair
 * comes first because the later helpers step through the text by its lead bytes. Cutting before
 * masking keeps the decoded character list small, however large the logs are.
 */
#include "commands/report_log.h"

#include <glib.h>
#include <unicode/uchar.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace tovrel::commands {
namespace {

// A log file's text with every invalid UTF-8 sequence replaced by U+FFFD; a file that cannot
// be read counts as empty.
std::string read_lossy(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // GLib's check also refuses NUL bytes, and the repair replaces them, so building a string from
  // the C pointer below cannot stop short.
  if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return bytes;
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// Needs valid UTF-8. Empty text skips the loop and counts as blank.
bool is_blank(std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    if (!g_unichar_isspace(g_utf8_get_char(p))) return false;
  }
  return true;
}

bool is_address_char(UChar32 c) {
  if (c == '.' || c == '_' || c == '%' || c == '+' || c == '-') return true;
  if (u_isUAlphabetic(c)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Keeps byte offsets beside each code point, so that masking can step back by characters and still
// cut the text by bytes.
struct Char {
  UChar32 code;
  std::size_t begin, end;  // byte range in the text
};

std::vector<Char> decode(std::string_view text) {
  std::vector<Char> chars;
  const char* base = text.data();
  for (const char* p = base; p < base + text.size();) {
    const char* next = g_utf8_next_char(p);
    chars.push_back({static_cast<UChar32>(g_utf8_get_char(p)), static_cast<std::size_t>(p - base),
                     static_cast<std::size_t>(next - base)});
    p = next;
  }
  return chars;
}

}  // namespace

std::string report_tail(std::string text) {
  if (text.size() <= kReportBytes) return text;
  // With 400,010 bytes the cut falls at byte 10. Continuation bytes are skipped first; if the next
  // line feed is at byte 24, the kept text starts at 25.
  std::size_t start = text.size() - kReportBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  if (auto lf = text.find('\n', start); lf != std::string::npos) start = lf + 1;
  return text.substr(start);
}

std::string mask_addresses(std::string_view text) {
  // A line feed is no address character, so the whole text can be walked at once: no
  // address runs across a line.
  const std::vector<Char> chars = decode(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied_from = 0;  // chars before this index were replaced, not copied
  std::size_t i = 0;
  while (i < chars.size()) {
    const Char& c = chars[i];
    if (c.code != '@') {
      out.append(text.substr(c.begin, c.end - c.begin));
      ++i;
      continue;
    }
    std::size_t local = i;
    while (local > copied_from && is_address_char(chars[local - 1].code)) --local;
    std::size_t domain_end = i + 1;
    bool dotted = false;
    while (domain_end < chars.size() && is_address_char(chars[domain_end].code)) {
      dotted = dotted || chars[domain_end].code == '.';
      ++domain_end;
    }
    if (local < i && dotted) {
      out.resize(out.size() - (c.begin - chars[local].begin));
      out += "<address>";
      i = domain_end;
      copied_from = domain_end;
    } else {
      out += '@';
      ++i;
    }
  }
  return out;
}

Result<std::optional<templates::FileAtt>> report_log() {
  auto data = TOVREL_TRY(platform::data_dir());
  auto local = TOVREL_TRY(platform::local_dir());
  return report_log_in(data, local);
}

Result<std::optional<templates::FileAtt>> report_log_in(const std::filesystem::path& data_dir,
                                                        const std::filesystem::path& local_dir) {
  // The tail is what survives the cut, so the text of tovrel.old.log goes first and is dropped
  // first.
  std::string text = read_lossy(data_dir / "tovrel.old.log") + read_lossy(data_dir / "tovrel.log");
  if (is_blank(text)) return std::nullopt;
  text = mask_addresses(report_tail(std::move(text)));

  // The report holds the log's text: it stays the user's alone until the user sends it.
  const auto folder = local_dir / "report";
  TOVREL_TRY(platform::create_private_dir(folder));
  const auto file = folder / "tovrel-log.txt";
  TOVREL_TRY(platform::write_file_atomically(
      file, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), 0600));
  auto atts = templates::file_atts_from_paths({file});
  if (atts.empty()) return std::nullopt;
  return atts.front();
}

}  // namespace tovrel::commands
