// Turns the new mail of one folder into at most one desktop notification.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/accounts.h"
#include "db/handle.h"
#include "imap/sync/new_mail.h"
#include "platform/app_handle.h"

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

// The notification for the new mail, unless there is none, the shell is not up yet, the user
// turned notifications off or the main window has the focus.
std::optional<MailNotification> new_mail_notification(db::DbHandle& db, const platform::AppSlot& app,
                                                      const db::Account& account,
                                                      const std::vector<imap::NewMailNotice>& notices);

}  // namespace tovrel::engine
