// SMTP delivery of an account's mail: the account's SMTP settings made into the client's
// (smtp/smtp_client.h), and one delivery with them.
#pragma once

#include <string>

#include "db/accounts.h"
#include "drafts/outgoing_message.h"
#include "lib/error.h"
#include "smtp/smtp_client.h"

namespace tovrel::send {

// Host and port as stored; STARTTLS exactly when `smtp_security` is "starttls", else TLS from
// the first byte; the user the trimmed `username`, else the trimmed `email`; XOAUTH2 alone
// for an account whose `auth` names an OAuth provider, else PLAIN then LOGIN; 60 s. No
// network, no store. The only error: a host name no certificate can be checked against.
Result<smtp::SmtpSettings> build_smtp_transport(const db::Account& account, const std::string& secret);

// Delivers the message over a connection of its own. A failure of the transfer is "Sending
// failed" over the client's error; an error of build_smtp_transport comes as it is.
// `accepted` as in smtp::deliver.
Result<void> smtp_send(const db::Account& account, const std::string& secret, const drafts::OutgoingMessage& message,
                       const std::function<void()>& accepted = {});

}  // namespace tovrel::send
