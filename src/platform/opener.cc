/*
 * Hands links and files to the desktop's default handlers as URIs. Links must first pass
 * is_openable_link; files are turned into file: URIs and launched directly, since that check would
 * refuse them.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <string>

#include "platform/glib_owners.h"

namespace tovrel::platform {

bool is_openable_link(std::string_view uri) {
  auto starts = [&](std::string_view prefix) {
    if (uri.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (g_ascii_tolower(uri[i]) != prefix[i]) return false;
    }
    return true;
  };
  return starts("https://") || starts("http://") || starts("mailto:");
}

Result<void> open_link(std::string_view uri) {
  if (!is_openable_link(uri)) return fail("Only web links can be opened");
  // The launcher needs a terminated string, which a string_view does not promise.
  const std::string text(uri);
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return fail(error ? error->message : "the link could not be opened");
  }
  return {};
}

Result<void> open_file(const std::filesystem::path& path) {
  GError* raw = nullptr;
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  // A relative path already fails in the conversion. The launch is then skipped, so raw is set at
  // most once.
  if (uri == nullptr || !g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return fail(error ? error->message : "the file could not be opened");
  }
  return {};
}

}  // namespace tovrel::platform
