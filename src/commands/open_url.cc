/*
 * Lets only http and https links through to the platform opener, testing a lowercased copy but
 * passing on the original text.
 */
#include "commands/open_url.h"

#include "lib/text.h"
#include "platform/opener.h"

namespace tovrel::commands {

Result<void> open_url(std::string_view url) {
  const std::string lower = to_lower(url);
  if (!lower.starts_with("https://") && !lower.starts_with("http://")) return fail("Only web links can be opened");
  return platform::open_link(url);
}

}  // namespace tovrel::commands
