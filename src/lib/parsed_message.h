// A message as the parser hands it to storage: the shared record between the MIME parser
// (parse/) and the message store (db/). Plain data, no behaviour; every text is valid UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrel {

// One address of a From, To or Cc header. Stored as {"name":..,"email":..}.
struct Addr {
  std::string name;   // display name, trimmed; empty when the entry has none
  std::string email;  // the address, trimmed

  bool operator==(const Addr&) const = default;
};

// One attachment as listed on a message. Stored as {"index":..,"name":..,"size":..,"mime":..}.
struct AttMeta {
  // Position among all parts the MIME walk classed as attachments, inline images included,
  // so that it still names the same part when the message is parsed again for extraction.
  std::uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;  // bytes of the decoded part
  std::string mime;        // "type/subtype", lower case

  bool operator==(const AttMeta&) const = default;
};

struct ParsedMessage {
  std::optional<std::string> message_id;  // without angle brackets; absent when missing or empty
  std::vector<std::string> in_reply_to;   // ids in header order, angle brackets removed
  std::vector<std::string> refs;          // References ids in header order
  std::string from_name;
  std::string from_email;
  std::vector<Addr> to;
  std::vector<Addr> cc;
  std::string subject;    // trimmed; empty when missing
  std::int64_t date = 0;  // Unix seconds, UTC
  std::string snippet;
  std::string text;                 // the plain body (may be empty)
  std::optional<std::string> html;  // absent when the message has no HTML body
  std::vector<AttMeta> attachments;
  bool rich = false;  // the HTML is designed (tables, images, colours) rather than plain prose
};

}  // namespace tovrel
