#include "commands/oauth_commands.h"

#include "oauth/client_config.h"
#include "oauth/sign_in.h"

namespace tovrel::commands {

nlohmann::ordered_json oauth_available() { return oauth::oauth_available(); }

Result<nlohmann::ordered_json> oauth_sign_in(std::string_view provider) { return oauth::oauth_sign_in(provider); }

}  // namespace tovrel::commands
