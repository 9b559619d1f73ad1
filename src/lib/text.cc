#include "lib/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tovrel {

std::string to_lower(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace tovrel
