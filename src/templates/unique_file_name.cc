#include "templates/unique_file_name.h"

#include <fmt/format.h>

#include <system_error>

#include "lib/utf8.h"

namespace tovrel::templates {
namespace {

bool is_replaced(char32_t c) {
  switch (c) {
    case U'\\':
    case U'/':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      return c < 32 || c == 127 || (c >= 0x80 && c <= 0x9F);
  }
}

// The most bytes a Linux file system takes for one entry's name (NAME_MAX).
constexpr std::size_t kMaxNameBytes = 255;
// A longer extension is no extension when a name must be cut: it would leave too little stem.
constexpr std::size_t kMaxKeptExtension = kMaxNameBytes / 2;

// `stem` then `tail`, the stem cut at a character boundary when both would not fit in one
// entry's name. `tail` is shorter than kMaxNameBytes.
std::string fitted(std::string_view stem, std::string_view tail) {
  if (stem.size() + tail.size() > kMaxNameBytes) {
    std::size_t end = kMaxNameBytes - tail.size();
    while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
    stem = stem.substr(0, end);
  }
  std::string out(stem);
  out += tail;
  return out;
}

bool taken(const std::filesystem::path& p) {
  std::error_code ec;
  // Existence as reading the path's metadata tells it ("." and ".." always exist); a path
  // whose metadata cannot be read counts as free, and writing it then reports the problem.
  return std::filesystem::exists(p, ec);
}

}  // namespace

std::string replace_unsafe_file_chars(std::string_view name) {
  std::string cleaned;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::next(name, pos);
    if (is_replaced(c)) {
      cleaned += '_';
    } else {
      utf8::append(cleaned, c);
    }
  }
  return cleaned;
}

std::string unique_file_name(const std::filesystem::path& folder, std::string_view wanted) {
  std::string name = replace_unsafe_file_chars(wanted);
  if (utf8::trim(name).empty()) name = "file";

  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0 && name != "..";
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot + 1) : std::string();
  // A name too long for the file system would fail its write (a settings import or a draft with
  // it failed whole): the stem is cut, and the extension stays so the file still opens with the
  // right program.
  const bool keeps_ext = has_ext && ext.size() + 1 <= kMaxKeptExtension;
  const std::string cut_stem = keeps_ext ? stem : name;
  const std::string cut_ext = keeps_ext ? "." + ext : std::string();

  std::string first = name.size() <= kMaxNameBytes ? name : fitted(cut_stem, cut_ext);
  if (!taken(folder / first)) return first;
  for (unsigned long long n = 2;; ++n) {
    std::string candidate = has_ext ? fmt::format("{} ({}).{}", stem, n, ext) : fmt::format("{} ({})", stem, n);
    if (candidate.size() > kMaxNameBytes) candidate = fitted(cut_stem, fmt::format(" ({}){}", n, cut_ext));
    if (!taken(folder / candidate)) return candidate;
  }
}

}  // namespace tovrel::templates
