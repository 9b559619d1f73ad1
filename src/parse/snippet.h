// The preview line shown under a message's subject.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrel::parse {

// The first lines of `text` joined into one line of at most `max_chars` code points: lines are
// trimmed, empty lines and quoted lines (starting with ">") are left out, runs of white space
// become one space, and a result that had to be cut ends in "…". Stops reading once it has
// enough, so a long body is never joined whole.
std::string make_snippet(std::string_view text, std::size_t max_chars);

// The length the store uses.
inline constexpr std::size_t kSnippetChars = 200;

}  // namespace tovrel::parse
