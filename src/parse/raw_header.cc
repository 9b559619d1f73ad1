/*
 * Finds headers and unfolds their raw text; absence passes through as null and then as an empty
 * string, so the two calls chain without a check between them.
 */
#include "parse/raw_header.h"

#include "parse/gmime_owners.h"

namespace tovrel::parse {

GMimeHeader* first_header(GMimeObject* obj, const char* name) {
  GMimeHeaderList* list = g_mime_object_get_header_list(obj);
  return list ? g_mime_header_list_get_header(list, name) : nullptr;
}

std::string raw_value(GMimeHeader* header) {
  const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
  if (raw == nullptr) return {};
  GCharPtr unfolded(g_mime_utils_header_unfold(raw));
  return unfolded ? std::string(unfolded.get()) : std::string();
}

}  // namespace tovrel::parse
