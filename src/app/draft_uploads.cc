/*
 * Builds two callbacks: one turns a stored draft into an upload with a deferred message builder,
 * the other queues an old copy's removal.
 */
#include "app/draft_uploads.h"

#include "drafts/draft_store.h"
#include "drafts/outgoing_message.h"

namespace tovrel {

imap::DraftUploadHooks draft_upload_hooks() {
  imap::DraftUploadHooks hooks;
  hooks.prepare = [](db::Connection& conn, const db::Account& account,
                     std::int64_t id) -> Result<std::optional<imap::PreparedDraftUpload>> {
    auto draft = TOVREL_TRY(drafts::load_draft(conn, id));
    // A draft that is gone is not an error: the empty optional says there is nothing to upload.
    if (!draft) return std::nullopt;
    std::optional<drafts::ReplyHeaders> reply;
    if (draft->mode == "reply" || draft->mode == "replyall") reply = drafts::load_reply_headers(conn, draft->conv);
    imap::PreparedDraftUpload upload;
    upload.draft_account = draft->acc;
    upload.previous = drafts::load_draft_server_copy(conn, id);
    upload.message_id = drafts::make_message_id(account.email);
    // Everything is captured by value, so build needs no connection later. The id is set above so
    // that the message and the upload share it.
    upload.build = [account, draft = std::move(*draft), reply, mid = upload.message_id] {
      return drafts::build_draft_message(account, draft, reply, mid);
    };
    return upload;
  };
  hooks.queue_undraft = [](db::Connection& conn, std::int64_t account, const std::string& mid) {
    return drafts::queue_undraft(conn, account, mid);
  };
  return hooks;
}

}  // namespace tovrel
