// IMAP mailbox names in modified UTF-7 (RFC 3501, section 5.1.3). The store and the page keep
// names in this server form everywhere; only text shown to the user is decoded, and only a
// label the user creates is encoded.
//
//   display text   stored form
//   Café & Co      Caf&AOk- &- Co
//   日本           &ZeVnLA-
//   a😀b           a&2D3eAA-b      (the surrogate pair in one run)
#pragma once

#include <string>
#include <string_view>

namespace tovrel::convs {

// Printable ASCII stays as it is ("&" becomes "&-"); every run of other characters becomes
// "&", its UTF-16 big-endian bytes in base64 with "," for "/" and no padding, then "-".
std::string encode_mailbox_name(std::string_view utf8);

// Never fails: a run that is not canonical base64 of UTF-16 ("&" without a later "-", bad
// characters, impossible padding, stray bits) is kept as written; an unpaired surrogate in a
// good run becomes U+FFFD.
std::string decode_mailbox_name(std::string_view stored);

}  // namespace tovrel::convs
