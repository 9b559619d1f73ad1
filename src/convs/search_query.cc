/*
 * Splits the search text at white space, lower-cases each token and tries it as an operator.
 * apply_operator sets a flag or adds a value in the query and reports whether it did; a refused
 * token joins the plain words, so no input is lost.
 */
#include "convs/search_query.h"

#include "lib/text.h"
#include "lib/utf8.h"

namespace tovrel::convs {
namespace {

std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    if (utf8::is_space(utf8::next(text, pos))) {
      // Skips the empty piece between neighbouring blanks. `start` then moves to pos, just after
      // the blank, which may be several bytes long.
      if (at > start) out.push_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (pos > start) out.push_back(text.substr(start));
  return out;
}

// Applies an operator token to the query; false when the token is a word after all.
bool apply_operator(std::string_view key, std::string_view value, SearchQuery& q) {
  if (key == "is") {
    // The assignment itself yields true, so one statement sets the flag and reports the token as
    // used.
    if (value == "unread") return q.unread = true;
    if (value == "starred" || value == "pinned") return q.flagged = true;
    return false;
  }
  if (key == "has") {
    if (value.starts_with("attach")) return q.has_attach = true;
    return false;
  }
  if (key == "from")
    q.from.emplace_back(value);
  else if (key == "account")
    q.account.emplace_back(value);
  else if (key == "in")
    q.folders.emplace_back(value);
  else
    return false;
  return true;
}

}  // namespace

SearchQuery parse_search_query(std::string_view text) {
  SearchQuery q;
  for (std::string_view raw : split_at_white_space(text)) {
    std::string token = to_lower(raw);
    const std::size_t colon = token.find(':');
    // "from:" has nothing after the colon and stays a word. The views point into `token`, so they
    // must be used before it is moved into the words below.
    const bool is_operator =
        colon != std::string::npos && colon + 1 < token.size() &&
        apply_operator(std::string_view(token).substr(0, colon), std::string_view(token).substr(colon + 1), q);
    if (!is_operator) q.words.push_back(std::move(token));
  }
  return q;
}

bool is_global(const SearchQuery& q) {
  return !q.words.empty() || !q.from.empty() || !q.account.empty() || !q.folders.empty();
}

}  // namespace tovrel::convs
