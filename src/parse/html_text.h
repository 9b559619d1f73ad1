// Plain text from an HTML body, for the snippet, the search index and messages that come
// without a text part.
#pragma once

#include <string>
#include <string_view>

namespace tovrel::parse {

// The readable text of `html` (valid UTF-8): tags dropped, the content of head, script,
// style, title and template elements skipped, character references decoded, white space
// collapsed as a browser would, block elements and <br> ending lines, table cells separated
// by a space, and each line inside a blockquote prefixed with "> " per level (so quoted
// replies look like quoted plain text). Lines are trimmed at the end, runs of blank lines
// become one, and the result has no leading or trailing blank lines. Never fails: broken
// markup is read as far as it goes.
std::string html_to_text(std::string_view html);

// Decodes one character reference that starts at html[pos] (just after the "&"), appending
// its text to `out` and answering the number of bytes consumed (0 when it is not a reference,
// in which case the "&" stands for itself).
std::size_t decode_char_ref(std::string_view html, std::size_t pos, std::string& out);

}  // namespace tovrel::parse
