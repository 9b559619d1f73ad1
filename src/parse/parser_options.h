// The one set of GMime parser options that every reading of mail in this module uses.
#pragma once

#include <gmime/gmime.h>

namespace tovrel::parse {

// Loose RFC 2047, address and parameter modes, addresses without a domain allowed, and UTF-8
// then windows-1252 for unencoded 8-bit header text. GMime only reads them; the first call
// also runs g_mime_init (once per process, also across threads).
GMimeParserOptions* parser_options();

}  // namespace tovrel::parse
