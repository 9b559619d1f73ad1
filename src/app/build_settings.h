// Settings of the build for the desktop services, given to CMake like the OAuth registrations
// (see CMakeLists.txt) and written into a source generated in the build folder from
// build_settings.cc.in. An empty text switches the service off.
#pragma once

#include <string_view>

namespace tovrel::app::build {

// TOVREL_UPDATE_MANIFEST_URL: the HTTPS address of the update manifest (…/latest.json).
extern const std::string_view kUpdateManifestUrl;
// TOVREL_UPDATE_PUBLIC_KEY: the minisign public key that signs the updates: its key line
// ("RW…"), or the whole public key file in base64 on one line.
extern const std::string_view kUpdatePublicKey;
// TOVREL_USAGE_ENDPOINT: the HTTPS origin of the usage endpoint; the ping goes to /v1/ping there.
extern const std::string_view kUsageEndpoint;
// TOVREL_GRAPH_ENDPOINT: the HTTPS origin of Microsoft Graph, where the sender of Microsoft
// accounts posts sendMail (default https://graph.microsoft.com).
extern const std::string_view kGraphEndpoint;

}  // namespace tovrel::app::build
