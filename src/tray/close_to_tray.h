// What a close request of the main window does: hide it into the tray, or let it close and
// end the program.
#pragma once

#include "db/handle.h"

namespace tovrel::tray {

enum class CloseAction { kHide, kClose };

// Closes when no tray host shows the icon (there would be no way back to a hidden window; this
// is logged), or when the preferences' member `tray` is the JSON value false; hides otherwise,
// also without preferences or without a store yet (`reader` null). The preference is read
// through the reader connection, so a long write under the store's write lock never holds
// the window's close.
CloseAction close_action(db::DbHandle* reader, bool tray_host_present);

}  // namespace tovrel::tray
