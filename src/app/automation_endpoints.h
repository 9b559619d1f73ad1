// Outside services pointed at a test's own servers for runs under automation. When the
// program runs with --automation and a test harness sets these variables (nothing else does),
// lookups and requests that would leave the machine go to servers on 127.0.0.1 instead:
//
//   TOVREL_TEST_DNS_SERVER        "ADDRESS:PORT": the one DNS server that provider detection
//                                 asks (the system's resolver configuration is not read)
//   TOVREL_TEST_UPDATE_MANIFEST   the update manifest's address, in place of the build's
//   TOVREL_TEST_UPDATE_KEY        the minisign public key that goes with it
//   TOVREL_TEST_OAUTH_ORIGIN      "https://127.0.0.1:PORT": both sign-in providers authorize at
//                                 /auth/<id> and exchange tokens at /token/<id> there
//   TOVREL_TEST_OAUTH_CLIENT      the client id both providers use with it (no secret)
//
// A variable that is unset or empty changes nothing; a DNS server that is not of that form
// is ignored. Without --automation none is read.
#pragma once

#include <optional>
#include <string>

namespace tovrel::app {

// Installs the DNS server and the sign-in endpoints named by the environment.
void use_test_endpoints_from_environment(bool automation);

struct UpdateSource {
  std::string manifest_url;
  std::string public_key;
};

// The update manifest and key named by the environment, once use_test_endpoints_from_environment
// ran under automation with both set; none otherwise.
std::optional<UpdateSource> test_update_source();

}  // namespace tovrel::app
