// libetpan's view of our transport: a mailstream whose low-level driver reads and writes
// through Transport, so that libetpan parses and frames IMAP while TLS and time limits stay
// ours. libetpan's own socket and TLS drivers are never used.
#pragma once

#include <libetpan/libetpan.h>

#include "net/transport.h"

namespace tovrel::imap {

// A buffered stream over `transport`, which is borrowed and must outlive the stream. Closing
// the stream (mailstream_close) closes the transport's socket and frees the stream; the
// transport object itself stays with its owner. nullptr when libetpan could not allocate.
mailstream* open_mailstream(net::Transport& transport);

}  // namespace tovrel::imap
