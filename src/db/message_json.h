// The stored text forms of a message's address and attachment lists (to_json, cc_json,
// attachments), and the one-line form of an address used in the search index.
#pragma once

#include <string>
#include <vector>

#include "lib/parsed_message.h"

namespace tovrel::db {

// [{"name":"Ann","email":"ann@example.org"},...] without spaces; "[]" for none.
std::string addr_list_to_json(const std::vector<Addr>& list);

// [{"index":0,"name":"a.pdf","size":123,"mime":"application/pdf"},...] without spaces.
std::string att_meta_list_to_json(const std::vector<AttMeta>& list);

// "Ann <ann@example.org>", or the address alone when the name is empty.
std::string format_address(const Addr& addr);

}  // namespace tovrel::db
