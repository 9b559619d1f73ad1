/*
 * Wraps provider availability and the interactive sign-in as JSON answers; a failed sign-in
 * returns its error before anything is encoded.
 */
#include "commands/oauth_commands.h"

#include "commands/json_shapes.h"
#include "oauth/client_config.h"
#include "oauth/sign_in.h"

namespace tovrel::commands {

nlohmann::ordered_json oauth_available() { return oauth_availability_json(oauth::oauth_available()); }

Result<nlohmann::ordered_json> oauth_sign_in(std::string_view provider) {
  return signed_in_json(TOVREL_TRY(oauth::oauth_sign_in(provider)));
}

}  // namespace tovrel::commands
