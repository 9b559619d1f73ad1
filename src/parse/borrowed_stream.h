// A GMime stream that reads bytes where they lie instead of copying them.
//
// GMime's memory streams copy what they are made from; a 25 MB download would then sit in
// memory twice while it is parsed. The parser keeps the message's parts as windows into the
// stream it read (GMime's persistent stream), so reading the download in place keeps one copy.
#pragma once

#include <string_view>

#include "parse/gmime_owners.h"

namespace tovrel::parse {

// A seekable, read-only stream over `bytes`, which must stay alive and unchanged for as long as
// the stream or anything read from it (a message and its parts) is in use. Null when `bytes` is
// longer than a GLib byte array can hold.
MimeStream borrowed_stream(std::string_view bytes);

}  // namespace tovrel::parse
