// Message-ID handling shared by the parser and the store's copy of known messages, so that the
// id taken from a full parse and the id read from a header-only fetch always agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrel {

// Trims white space, removes every leading "<" and every trailing ">", and trims again:
// " <<a@b>> " -> "a@b". Nothing else is changed, so a value with a trailing comment keeps it.
std::string strip_angle_brackets(std::string_view id);

// The Message-ID of a raw header block (as a header-only fetch returns it): the block is
// unfolded ("\n " and "\n\t" become one space) and read line by line; the first line whose
// name, trimmed, is "message-id" in any ASCII case and whose value after strip_angle_brackets
// is not empty gives the id. Invalid UTF-8 is replaced by U+FFFD first. None without such a line.
std::optional<std::string> message_id_from_header_block(std::string_view header);

}  // namespace tovrel
