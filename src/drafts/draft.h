// The one record of a message being composed, and its JSON form: the `data` column of
// `drafts`, the `draft` column of `outbox`, the `draft` argument of the composer's commands
// and the answers that hand a draft back to the page.
//
// Written compactly with the twelve keys in this order:
//   {"id":0,"acc":0,"mode":"","conv":"","to":"","cc":"","bcc":"","subject":"","bodyHtml":"",
//    "bodyText":"","attachments":[],"updated":0}
// Read from an object (keys matched exactly, unknown keys skipped, missing ones defaulted) or
// from an array of the fields in that order. Types are strict: integers within 64 bits, texts
// as strings (null is refused), `attachments` an array of {path, name, size}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/error.h"
#include "templates/file_att.h"

namespace tovrel::drafts {

using templates::FileAtt;

struct Draft {
  std::int64_t id = 0;      // the drafts row id; below 1 while not stored
  std::int64_t acc = 0;     // the sending account
  std::string mode;         // "new", "reply", "replyall" or "fwd"
  std::string conv;         // the ConvId a reply or forward belongs to; empty for a new message
  std::string to, cc, bcc;  // as typed: addresses separated by ',' or ';'
  std::string subject;
  std::string body_html;
  std::string body_text;
  std::vector<FileAtt> attachments;
  std::int64_t updated = 0;  // Unix seconds of the last store

  bool operator==(const Draft&) const = default;
};

std::string write_draft_json(const Draft& draft);
// {"path":..,"name":..,"size":..}
std::string file_att_to_json(const FileAtt& att);

// Reads a stored form: one JSON value with nothing but blanks around it. A key given twice in
// one object is an error naming it.
Result<Draft> parse_draft_json(std::string_view text);
// Reads an already decoded value (a command's argument) by the same rules.
Result<Draft> read_draft_value(const nlohmann::json& value);
// One attachment: an object with `path`, `name`, `size`, or an array of them in that order.
Result<FileAtt> parse_file_att(const nlohmann::json& value);

// A field-by-field copy, for callers that change a draft and leave their caller's untouched.
inline Draft clone_draft(const Draft& draft) { return draft; }

}  // namespace tovrel::drafts
