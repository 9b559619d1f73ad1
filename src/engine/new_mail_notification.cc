/*
 * Decides whether new mail is announced, then composes the text. An empty list ends the check
 * before the database is read, and compose_mail_notification is reached only with at least one
 * notice.
 */
#include "engine/new_mail_notification.h"

#include <fmt/format.h>

#include "db/settings.h"

namespace tovrel::engine {
namespace {

constexpr std::size_t kSendersShown = 4;

bool notifications_off(db::DbHandle& db) {
  nlohmann::json prefs;
  {
    // The guard's scope ends before the preference is evaluated, so the database is locked for the
    // read alone.
    auto guard = db::lock_db(db);
    prefs = db::load_stored_prefs(guard.conn());
  }
  return db::pref_switched_off(prefs, "notify");
}

}  // namespace

MailNotification compose_mail_notification(const std::vector<imap::NewMailNotice>& notices,
                                           const std::string& account_name) {
  if (notices.size() == 1) {
    const auto& n = notices.front();
    return {n.sender, fmt::format("{}\n{}\n{}", n.subject, account_name, n.snippet), n.conv};
  }
  std::vector<std::string> senders;
  for (const auto& n : notices) {
    // Compares with the last sender kept only: A, A, B, A gives "A, B, A". The title still counts
    // all four messages.
    if (senders.empty() || senders.back() != n.sender) senders.push_back(n.sender);
  }
  if (senders.size() > kSendersShown) senders.resize(kSendersShown);
  return {fmt::format("{} new messages in {}", notices.size(), account_name),
          fmt::format("{}", fmt::join(senders, ", ")), std::nullopt};
}

std::optional<MailNotification> new_mail_notification(db::DbHandle& db, const platform::AppSlot& app,
                                                      const db::Account& account,
                                                      const std::vector<imap::NewMailNotice>& notices) {
  if (notices.empty() || notifications_off(db)) return std::nullopt;
  // Nothing to show it on before the shell is up.
  platform::AppHandle* handle = app.get();
  // A focus query without an answer counts as not focused, so the notification is shown.
  if (handle == nullptr || handle->main_window_focused().value_or(false)) return std::nullopt;
  return compose_mail_notification(notices, account.name);
}

}  // namespace tovrel::engine
