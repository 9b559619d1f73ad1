// The registration values this build was configured with (TOVREL_GOOGLE_CLIENT_ID,
// TOVREL_GOOGLE_CLIENT_SECRET, TOVREL_MICROSOFT_CLIENT_ID). They are defined in a source that
// CMake generates in the build folder from registrations.cc.in, never in the repository. An
// empty text means the build has no such value. Only client_config.cc reads them.
#pragma once

#include <string_view>

namespace tovrel::oauth::build {

extern const std::string_view kGoogleClientId;
extern const std::string_view kGoogleClientSecret;
extern const std::string_view kMicrosoftClientId;

}  // namespace tovrel::oauth::build
