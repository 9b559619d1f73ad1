// Two small text functions that turn a fetched server draft into a `Draft`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/parsed_message.h"

namespace tovrel::drafts {

// One text per address: `name <email>` with every '"' and ',' taken out of the name (so the
// address-list parsers, which split at commas, see one piece), or the bare e-mail when the
// name is blank.
std::vector<std::string> format_address_list(const std::vector<Addr>& addrs);
// One line of plain text as a composer block: `<div>..</div>` with '&' and '<' escaped, or
// `<div><br></div>` for a blank line.
std::string text_to_html(std::string_view line);
// A whole plain body as blocks, one per line (LF or CR LF); a final line end opens no further
// line.
std::string text_lines_to_html(std::string_view text);

}  // namespace tovrel::drafts
