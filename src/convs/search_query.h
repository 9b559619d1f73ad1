// The search box's one line of text, read as plain words and a few operators:
//
//   from:ann   account:work   in:archive   is:unread   is:starred (or is:pinned)   has:attachment
//
// Every token is lower-cased; nothing is unquoted or unescaped, so a word typed in double
// quotes keeps them. The conversation list filters the store with the result; the server
// search sends only its words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrel::convs {

struct SearchQuery {
  std::vector<std::string> words;    // tokens that are no operator, in input order
  std::vector<std::string> from;     // values of "from:"
  std::vector<std::string> account;  // values of "account:"
  std::vector<std::string> folders;  // values of "in:"
  bool unread = false;               // "is:unread"
  bool flagged = false;              // "is:starred" or "is:pinned"
  bool has_attach = false;           // "has:" with a value beginning with "attach"

  bool operator==(const SearchQuery&) const = default;
};

// Never fails. Tokens are split at runs of Unicode white space and lower-cased whole. A token
// is an operator when it has a ':' with something after it and its key (the text before the
// first ':') is "from", "account" or "in" (any value, further colons included), "is" with
// unread/starred/pinned, or "has" with a value beginning with "attach"; anything else is a word.
SearchQuery parse_search_query(std::string_view text);

// Whether the query holds anything that searches all mail (a word, from:, account: or in:);
// the is: and has: flags alone only narrow the current view.
bool is_global(const SearchQuery& query);

}  // namespace tovrel::convs
