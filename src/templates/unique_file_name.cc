#include "templates/unique_file_name.h"

#include <fmt/format.h>

#include <system_error>

#include "lib/utf8.h"

namespace tovrel::templates {
namespace {

bool is_replaced(char32_t c) {
  switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
      return true;
    default:
      return c < 32 || c == 127 || (c >= 0x80 && c <= 0x9F);
  }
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
  if (!taken(folder / name)) return name;

  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot != 0 && name != "..";
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot + 1) : std::string();
  for (unsigned long long n = 2;; ++n) {
    std::string candidate = has_ext ? fmt::format("{} ({}).{}", stem, n, ext) : fmt::format("{} ({})", stem, n);
    if (!taken(folder / candidate)) return candidate;
  }
}

}  // namespace tovrel::templates
