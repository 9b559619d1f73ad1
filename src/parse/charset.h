// Turning the decoded bytes of a text part into UTF-8, whatever its charset label says.
#pragma once

#include <string>
#include <string_view>

namespace tovrel::parse {

// `bytes` in `charset` (a MIME charset label, possibly empty, misspelt or unknown) as valid
// UTF-8. Mail often lies about its charset, so:
//  - no label, "us-ascii", or a label iconv does not know: the bytes as UTF-8 when they are
//    well-formed UTF-8, else as windows-1252 (the superset of Latin-1 that unlabelled 8-bit
//    mail mostly is);
//  - "utf-8": the bytes with ill-formed sequences replaced by U+FFFD;
//  - any other label: converted by iconv, with U+FFFD for each byte it cannot convert.
std::string to_utf8(std::string_view bytes, std::string_view charset);
// The same, handing `bytes` back as they are (no copy) when they need no conversion.
std::string to_utf8(std::string&& bytes, std::string_view charset);

}  // namespace tovrel::parse
