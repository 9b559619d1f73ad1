// The drafts layer's part in the operations queue's draft uploads, handed to the engines: how
// a stored draft becomes the message its drafts-folder copy holds, and how the removal of an
// old copy is queued.
#pragma once

#include "imap/sync/ops_queue.h"

namespace tovrel {

imap::DraftUploadHooks draft_upload_hooks();

}  // namespace tovrel
