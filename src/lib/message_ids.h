// Message-ID handling shared by the parser and the store's copy of known messages, so that the
// id taken from a full parse and the id read from a header-only fetch always agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel {

// Trims white space, removes every leading "<" and every trailing ">", and trims again:
// " <<a@b>> " -> "a@b". Nothing else is changed, so a value with a trailing comment keeps it.
std::string strip_angle_brackets(std::string_view id);

// The ids of a Message-ID, In-Reply-To or References value (unfolded, valid UTF-8), in order:
// the text of each "<...>" through strip_angle_brackets, empty ones left out; "(comments)" and
// "quoted strings" are skipped, so "<a@x> (Ann's message of \"Mon\")" gives only a@x. A
// value without any "<" is a list of bare ids separated by white space or commas.
//
// Written here rather than taken from GMime: its references parser stops at the first comma
// ("<a@x>,<b@x>" gives only a@x) and at ids without "@", both of which real mailers send, and
// a lost reference splits a conversation.
std::vector<std::string> message_id_list(std::string_view value);

// The Message-ID of a raw header block (as a header-only fetch returns it): the block is
// unfolded ("\n " and "\n\t" become one space) and read line by line; the first line whose
// name, trimmed, is "message-id" in any ASCII case and whose value holds an id gives the first
// id of message_id_list, the same id the parser takes from a whole message. Invalid UTF-8 is
// replaced by U+FFFD first. None without such a line.
std::optional<std::string> message_id_from_header_block(std::string_view header);

}  // namespace tovrel
