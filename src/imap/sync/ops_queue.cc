#include "imap/sync/ops_queue.h"

namespace tovrel::imap {

Result<bool> run_ops_queue(ImapSession& /*session*/, db::DbHandle& /*db*/, const db::Account& /*account*/,
                           const ServerCaps& /*caps*/) {
  return false;
}

}  // namespace tovrel::imap
