// The stored copies the thread view shows, and the subject it is titled with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// One stored copy of a message of the conversation, with its bodies as stored.
struct ThreadMessageRow {
  std::int64_t id = 0;
  std::string message_id;
  std::string from_name, from_email;
  std::string to_json, cc_json;
  std::int64_t date = 0;
  std::string body_text;
  std::optional<std::string> body_html;
  bool rich = false;
  std::string attachments;
  bool has_uid = false;  // a server copy (a local copy has no UID until the server confirms it)
  bool partial = false;
  std::optional<std::string> text_z, html_z;  // compressed bodies
  bool inline_parts = false;
};

// The conversation's copies, oldest first (ties by row id). Copies in the trash are left out
// unless every copy of the conversation lies there. A column of an unexpected type is an error.
Result<std::vector<ThreadMessageRow>> load_thread_message_rows(Connection& conn, std::int64_t account,
                                                               std::string_view thread_id);

// The stored subject of one message row; none when there is no such row or its subject is
// not a text.
Result<std::optional<std::string>> load_message_subject(Connection& conn, std::int64_t id);

}  // namespace tovrel::db
