// The drafts table: the stored JSON text of each draft, and the columns that describe its copy
// on the server. The record itself and its JSON are drafts/draft.h; the rules of storing and
// removing drafts are drafts/draft_store.h.
//
//   id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, data TEXT NOT NULL (Draft JSON),
//   updated INTEGER NOT NULL (Unix s), server_mid TEXT ('' = no server copy),
//   server_acc INTEGER (account of the copy), server_uid INTEGER (0 until learnt)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

// The `data` text of every draft (of one account when given), most recently updated first. A
// row whose data is not text is skipped; a failure of the statement (also while stepping
// through the rows) is the error, never a list cut short.
Result<std::vector<std::string>> load_draft_texts(Connection& conn, std::optional<std::int64_t> account);

// Rewrites an existing row; answers whether a row changed (false: no row with that id).
Result<bool> update_draft_row(Connection& conn, std::int64_t id, std::int64_t account, std::string_view data,
                              std::int64_t updated);
// Inserts a row with the placeholder data '{}' and answers its new id.
Result<std::int64_t> insert_draft_row(Connection& conn, std::int64_t account, std::int64_t updated);
Result<void> set_draft_data(Connection& conn, std::int64_t id, std::string_view data);
// The row's data text; none when there is no row or its data is NULL.
Result<std::optional<std::string>> load_draft_data(Connection& conn, std::int64_t id);
Result<void> delete_draft_row(Connection& conn, std::int64_t id);

struct DraftServerCopy {
  std::string mid;  // server_mid, never empty here
  std::int64_t account = 0;
};
// The row's server copy; none when it has none (server_mid empty) or there is no row.
Result<std::optional<DraftServerCopy>> load_draft_server_copy_row(Connection& conn, std::int64_t id);

// The account's drafts folder; none when there is no such account, "" when it has none or NULL.
Result<std::optional<std::string>> load_drafts_folder(Connection& conn, std::int64_t account);

// For the mirror of the server's drafts folder.
struct MirroredDraft {
  std::int64_t id = 0;
  std::string server_mid;
  std::int64_t server_uid = 0;
};
// The drafts whose server copy lives on `account`, in id order.
Result<std::vector<MirroredDraft>> load_mirrored_drafts(Connection& conn, std::int64_t account);
// Every recorded server_mid of all accounts.
Result<std::vector<std::string>> load_all_server_mids(Connection& conn);
Result<void> set_draft_server_uid(Connection& conn, std::int64_t id, std::int64_t uid);
Result<void> set_draft_server_copy(Connection& conn, std::int64_t id, std::string_view mid, std::int64_t account,
                                   std::int64_t uid);
// Puts back the server copy (`mid`, `account`; "" and 0 for none) recorded before an upload
// that the server refused, while the row still names the refused copy `refused_mid`.
Result<void> restore_draft_server_copy(Connection& conn, std::int64_t id, std::string_view refused_mid,
                                       std::string_view mid, std::int64_t account);

}  // namespace tovrel::db
