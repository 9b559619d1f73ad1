#include "parse/charset.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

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

// The converters a thread opened, kept open for the thread's life (the most recently used
// few): opening one for a charset that glibc keeps in a module of its own (Latin-1, KOI8-R,
// Shift_JIS ...) loads that module, and closing the last one unloads it again, so that mail in
// such a charset cost a dlopen and a dlclose (with their page mappings, under the loader's
// process-wide lock) for each part. A descriptor serves one thread at a time, hence one set
// per thread.
class OpenConverters {
 public:
  ~OpenConverters() {
    for (const auto& [label, cd] : open_) g_mime_iconv_close(cd);
  }

  // A converter from `label` to UTF-8 in its initial state; (iconv_t)-1 when there is none.
  iconv_t get(const std::string& label) {
    for (std::size_t i = 0; i < open_.size(); ++i) {
      if (open_[i].first != label) continue;
      std::rotate(open_.begin() + static_cast<std::ptrdiff_t>(i), open_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  open_.end());
      iconv_t cd = open_.back().second;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      return cd;
    }
    iconv_t cd = g_mime_iconv_open("UTF-8", label.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    if (open_.size() == kKept) {
      g_mime_iconv_close(open_.front().second);
      open_.erase(open_.begin());
    }
    open_.emplace_back(label, cd);
    return cd;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::vector<std::pair<std::string, iconv_t>> open_;  // least recently used first
};

OpenConverters& converters() {
  thread_local OpenConverters open;
  return open;
}

class Iconv {
 public:
  explicit Iconv(const std::string& from) : cd_(converters().get(from)) {}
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
  if ((label.empty() || is_utf8_label(label) || is_ascii_label(label)) && utf8::is_valid(bytes))
    return std::move(bytes);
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
