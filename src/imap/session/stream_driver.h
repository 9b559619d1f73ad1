// libetpan's view of our transport: a mailstream whose low-level driver reads and writes
// through Transport, so that libetpan parses and frames IMAP while TLS and time limits stay
// ours. libetpan's own socket and TLS drivers are never used. Every byte read passes an
// AnswerGuard first, and the end of the stream reads as an error.
#pragma once

#include <libetpan/libetpan.h>

#include "imap/session/answer_guard.h"
#include "net/transport.h"

namespace tovrel::imap {

// A buffered stream over `transport` checked by `guard`, both borrowed: they must outlive the
// stream. A read the guard refuses, or one at the end of the stream, fails (-1) and leaves its
// reason in guard.error(); so does a read past the guard's deadline. Closing
// the stream (mailstream_close) closes the transport's socket and frees the stream; the
// transport object itself stays with its owner. nullptr when libetpan could not allocate.
mailstream* open_mailstream(net::Transport& transport, AnswerGuard& guard);

}  // namespace tovrel::imap
