// One message of a FETCH answer, taken out of libetpan's structures: the items the caller
// asked for, each absent when the server did not send it.
#pragma once

#include <libetpan/libetpan.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::imap {

struct FetchedMessage {
  std::uint32_t seq = 0;                      // the message sequence number
  std::optional<std::uint32_t> uid;           // UID
  std::vector<std::string> flags;             // FLAGS as sent: "\\Seen", "$Forwarded", ...
  bool has_flags = false;                     // whether FLAGS was sent (it may be empty)
  std::optional<std::uint32_t> size;          // RFC822.SIZE
  std::optional<std::int64_t> internal_date;  // INTERNALDATE as Unix seconds (UTC)
  std::optional<std::uint64_t> modseq;        // MODSEQ (CONDSTORE)
  std::optional<std::string> section;         // the BODY[...] section's bytes (NIL reads as empty)

  // Whether FLAGS holds `flag`, ASCII case ignored ("\\Deleted" matches "\\DELETED").
  bool has_flag(std::string_view flag) const;
};

// The items of one answer. A body section that a body handler already took is left absent.
FetchedMessage fetched_message_of(const mailimap_msg_att& att);

// The flag names of a FLAGS item.
std::vector<std::string> flag_names(const mailimap_msg_att_dynamic& dynamic);

// An INTERNALDATE ("17-Jul-1996 02:44:25 -0700") as Unix seconds.
std::int64_t unix_seconds(const mailimap_date_time& date);

}  // namespace tovrel::imap
