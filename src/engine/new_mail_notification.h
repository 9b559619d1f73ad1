// Turns the new mail of one folder into at most one desktop notification.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/accounts.h"
#include "imap/new_mail.h"
#include "lib/app_state.h"

namespace tovrel::engine {

struct MailNotification {
  std::string title;
  std::string body;
  std::optional<std::string> conv;  // the conversation a click opens; none for several messages

  bool operator==(const MailNotification&) const = default;
};

// One message: its sender, then subject, account and snippet on three lines. Several: their
// count, and the first four senders with neighbouring repeats collapsed. `notices` is not empty.
MailNotification compose_mail_notification(const std::vector<imap::NewMailNotice>& notices,
                                           const std::string& account_name);

// Raises the notification unless the user turned notifications off or the main window has the
// focus.
void notify_new_mail(AppState& state, const db::Account& account, const std::vector<imap::NewMailNotice>& notices);

}  // namespace tovrel::engine
