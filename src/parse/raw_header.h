// Header values as they stand in the message, for the readings this module does itself.
#pragma once

#include <gmime/gmime.h>

#include <string>

namespace tovrel::parse {

// The first header of `obj` with this name (ASCII case ignored), or null.
GMimeHeader* first_header(GMimeObject* obj, const char* name);

// The header's value unfolded (line breaks of folding removed) and not decoded; empty for a
// null header.
std::string raw_value(GMimeHeader* header);

}  // namespace tovrel::parse
