// Owners for GLib objects, so that no path has to free them by hand.
#pragma once

#include <glib.h>

#include <memory>

#include "lib/deleter.h"

namespace tovrel::platform {

using tovrel::Deleter;

using GErrorPtr = std::unique_ptr<GError, Deleter<g_error_free>>;
using GCharPtr = std::unique_ptr<gchar, Deleter<g_free>>;
using KeyFilePtr = std::unique_ptr<GKeyFile, Deleter<g_key_file_unref>>;

}  // namespace tovrel::platform
