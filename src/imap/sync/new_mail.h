// One newly arrived message that may deserve a desktop notification, as folder
// synchronisation reports it to the sync round.
#pragma once

#include <string>

namespace tovrel::imap {

struct NewMailNotice {
  std::string sender;   // the sender's name, or the address when it has none
  std::string subject;  // "(no subject)" when empty
  std::string conv;     // "{account}:{thread id}"
  std::string snippet;

  bool operator==(const NewMailNotice&) const = default;
};

}  // namespace tovrel::imap
