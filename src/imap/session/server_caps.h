// What a signed-in server offers that changes how the client talks to it, read once from its
// capabilities after sign-in.
#pragma once

#include <set>
#include <string>

namespace tovrel::imap {

struct ServerCaps {
  bool move = false;       // MOVE (RFC 6851)
  bool condstore = false;  // CONDSTORE or QRESYNC (RFC 7162): mod-sequences in SELECT and FETCH
  bool uidplus = false;    // UIDPLUS (RFC 4315): UID EXPUNGE removes only the messages named

  bool operator==(const ServerCaps&) const = default;
};

// Reads the capability names as the server listed them (already upper case).
inline ServerCaps server_caps_of(const std::set<std::string>& names) {
  return {.move = names.count("MOVE") == 1,
          .condstore = names.count("CONDSTORE") == 1 || names.count("QRESYNC") == 1,
          .uidplus = names.count("UIDPLUS") == 1};
}

}  // namespace tovrel::imap
