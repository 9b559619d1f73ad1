#include "imap/ops_queue.h"

namespace tovrel::imap {

Result<bool> run_ops_queue(ImapSession& /*session*/, AppState& /*state*/, const db::Account& /*account*/,
                           bool /*move_ok*/) {
  return false;
}

}  // namespace tovrel::imap
