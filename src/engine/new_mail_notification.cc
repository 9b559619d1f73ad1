#include "engine/new_mail_notification.h"

#include <fmt/format.h>

#include "db/settings.h"
#include "notify/mail_notification.h"

namespace tovrel::engine {
namespace {

constexpr std::size_t kSendersShown = 4;

bool notifications_off(AppState& state) {
  nlohmann::json prefs;
  {
    auto guard = db::lock_db(*state.db);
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
    if (senders.empty() || senders.back() != n.sender) senders.push_back(n.sender);
  }
  if (senders.size() > kSendersShown) senders.resize(kSendersShown);
  return {fmt::format("{} new messages in {}", notices.size(), account_name), fmt::format("{}", fmt::join(senders, ", ")),
          std::nullopt};
}

void notify_new_mail(AppState& state, const db::Account& account, const std::vector<imap::NewMailNotice>& notices) {
  if (notices.empty() || notifications_off(state)) return;
  platform::AppHandle* app = state.app.get();
  if (app != nullptr && app->main_window_focused().value_or(false)) return;
  const MailNotification n = compose_mail_notification(notices, account.name);
  notify::show_mail_notification(app, n.title, n.body, n.conv);
}

}  // namespace tovrel::engine
