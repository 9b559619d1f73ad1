#include "parse/charset.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <string>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel::parse {
namespace {

bool is_utf8_label(std::string_view c) {
  return iequals_ascii(c, "utf-8") || iequals_ascii(c, "utf8") || iequals_ascii(c, "x-utf-8");
}

bool is_ascii_label(std::string_view c) {
  return iequals_ascii(c, "us-ascii") || iequals_ascii(c, "ascii") || iequals_ascii(c, "ansi_x3.4-1968");
}

class Iconv {
 public:
  explicit Iconv(const std::string& from) : cd_(g_mime_iconv_open("UTF-8", from.c_str())) {}
  ~Iconv() {
    if (ok()) g_mime_iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; a byte that does not convert becomes U+FFFD and is skipped, so one
  // bad byte never costs the rest of the text.
  std::string convert(std::string_view in) {
    std::string out;
    out.reserve(in.size() + in.size() / 2 + 16);
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    while (src_left > 0) {
      char* dst = buf;
      std::size_t dst_left = sizeof buf;
      const std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, dst - buf);
      if (rc != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (an invalid byte) or EINVAL (a sequence cut off at the end).
      utf8::append(out, 0xFFFD);
      ++src;
      --src_left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    }
    // Flush the shift state of stateful encodings (ISO-2022-JP).
    char* dst = buf;
    std::size_t dst_left = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dst_left);
    out.append(buf, dst - buf);
    // iconv implementations differ in what they emit for odd input; the result must be UTF-8.
    return utf8::is_valid(out) ? out : utf8::make_valid(out);
  }

 private:
  iconv_t cd_;
};

std::string from_windows_1252(std::string_view bytes) {
  Iconv cd("windows-1252");
  if (cd.ok()) return cd.convert(bytes);
  return utf8::make_valid(bytes);
}

}  // namespace

std::string to_utf8(std::string&& bytes, std::string_view charset) {
  const std::string_view label = utf8::trim(charset);
  if ((label.empty() || is_utf8_label(label) || is_ascii_label(label)) && utf8::is_valid(bytes)) return std::move(bytes);
  return to_utf8(std::string_view(bytes), charset);
}

std::string to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string label(utf8::trim(charset));
  if (is_utf8_label(label)) return utf8::make_valid(bytes);
  if (label.empty() || is_ascii_label(label)) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    return from_windows_1252(bytes);
  }
  Iconv cd(label);
  if (!cd.ok()) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    return from_windows_1252(bytes);
  }
  return cd.convert(bytes);
}

}  // namespace tovrel::parse
