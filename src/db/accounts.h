// The accounts table: the Account record, its row mapper, the listing and the save.
// Secrets never live here; they are in the credential store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace tovrel::db {

struct Account {
  std::int64_t id = 0;  // 0 in a record not yet stored
  std::string name;
  std::string display_name;
  std::string email;
  std::string color;
  std::string sig;
  bool adapt = false;
  std::string provider;
  std::string imap_host;
  std::uint16_t imap_port = 0;
  std::string imap_security;
  std::string smtp_host;
  std::uint16_t smtp_port = 0;
  std::string smtp_security;
  std::string username;
  bool append_sent = false;
  std::string archive_folder;
  std::string junk_folder;
  std::string sent_folder;
  std::string drafts_folder;
  std::int64_t sort = 0;
  std::string auth;  // "password" or an OAuth provider id
  std::string aliases;

  bool operator==(const Account&) const = default;
};

// The 23 columns in record order; every query that reads whole accounts selects this list.
inline constexpr std::string_view kAccountColumns =
    "id,name,display_name,email,color,sig,adapt,provider,imap_host,imap_port,imap_security,"
    "smtp_host,smtp_port,smtp_security,username,append_sent,archive_folder,junk_folder,"
    "sent_folder,drafts_folder,sort,auth,aliases";

// Maps a row of the 23 columns by position. Text columns must hold text and ports integers
// in 0..65535; anything else fails with the column named.
Result<Account> read_account_row(const Statement& row);

// Every account, by sort then id. A row that cannot be read fails the whole listing.
Result<std::vector<Account>> list_accounts(Connection& conn);

// The account with this id, or none.
Result<std::optional<Account>> load_account(Connection& conn, std::int64_t id);

// Sets the server folder names of the archive, junk, sent and drafts roles.
Result<void> save_special_folders(Connection& conn, std::int64_t id, std::string_view archive, std::string_view junk,
                                  std::string_view sent, std::string_view drafts);

// Inserts (id <= 0, placed last) or updates (id >= 1) the account and answers its id. An
// update keeps sort and the four folder columns, and rebuilds the conversation summary when
// the address changed other than in ASCII letter case. The caller holds the write lock.
Result<std::int64_t> save_account_row(Connection& conn, const Account& account);

// Removes the account and everything stored for it: its row first (so deleting its messages
// does no summary work), then messages with their search rows, summaries, references, folder
// state, conversation state, queued operations, outbox and drafts, and its mailboxes. Runs in
// the caller's transaction.
Result<void> delete_account_rows(Connection& conn, std::int64_t id);

// Drops what the account holds of its server (messages with their search rows, folder state,
// queued operations, special folders), each step on its own and its failure logged and passed
// over, so an engine for a new server starts from nothing.
void forget_account_server_state(Connection& conn, std::int64_t id);

// Gives the accounts the sort positions 0, 1, 2 ... in the order of `ids`.
Result<void> save_account_order(Connection& conn, const std::vector<std::int64_t>& ids);

// The highest account id stored; 0 for none.
Result<std::int64_t> highest_account_id(Connection& conn);

// Whether two addresses are the same but for the case of ASCII letters.
bool same_address_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tovrel::db
