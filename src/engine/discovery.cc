#include "engine/discovery.h"

#include "db/folders.h"
#include "lib/log.h"

namespace tovrel::engine {

bool is_gmail_account(const db::Account& account) {
  const std::string_view host = account.imap_host;
  return account.provider == "gmail" || host.ends_with("gmail.com") || host.ends_with("googlemail.com");
}

namespace {

// Servers that keep every folder under a personal namespace refuse a CREATE outside it, and
// one that lists only INBOX gives no hint of it: the server's own NAMESPACE answer decides
// when it has one. Without it, or when it cannot be had, the guess from the listed names stays.
std::string archive_to_create(MailSession& session, const db::Account& account, const std::string& guess) {
  auto caps = session.capabilities();
  if (!caps) {
    log::warn(log::kEngine, "account {}: capabilities before creating the archive: {}", account.id,
              error_text(caps.error()));
    return guess;
  }
  if (caps->count("NAMESPACE") == 0) return guess;
  auto personal = session.personal_namespace();
  if (!personal) {
    log::warn(log::kEngine, "account {}: namespace: {}", account.id, error_text(personal.error()));
    return guess;
  }
  if (!*personal) return guess;
  return archive_under_namespace((*personal)->prefix, (*personal)->delimiter.value_or('\0'));
}

}  // namespace

Result<void> discover_folders(db::DbHandle& db, MailSession& session, const db::Account& account) {
  const bool gmail = is_gmail_account(account);
  FolderPlan plan = plan_folders(TOVREL_TRY(session.list_folders()), gmail);

  if (plan.archive_to_create) {
    const std::string name = archive_to_create(session, account, *plan.archive_to_create);
    if (auto created = session.create_folder(name); !created) {
      // Without an archive the account can still sync; failing here would stop it for good.
      log::warn(log::kEngine, "account {}: {}", account.id,
                error_text(std::move(created).error().context(fmt::format("Could not create folder {}", name))));
    } else {
      if (auto sub = session.subscribe_folder(name); !sub)
        log::warn(log::kEngine, "account {}: could not subscribe to {}: {}", account.id, name, error_text(sub.error()));
      plan.archive = name;
    }
  }
  assign_roles(plan, gmail);

  auto guard = db::lock_db(db);
  return db::in_transaction(guard.conn(), db::Transaction::Mode::kDeferred, [&]() -> Result<void> {
    TOVREL_TRY(db::store_listed_mailboxes(guard.conn(), account.id, plan.mailboxes));
    if (account.archive_folder.empty())
      TOVREL_TRY(db::save_special_folders(guard.conn(), account.id, plan.archive, plan.junk, plan.sent, plan.drafts));
    return {};
  });
}

}  // namespace tovrel::engine
