// What the on-demand fetching tests share: the synchronisation fixture (Dovecot with alice,
// account 1 in a real store) with alice's password in a credential store in memory, so that
// the code under test signs in through get_login_secret as the program does.
#pragma once

#include "harness/sync_fixture.h"
#include "platform/credentials.h"
#include "platform/secrets.h"

namespace tovrel::fetch {

class FetchTest : public imap::SyncTest {
 protected:
  FetchTest() {
    platform::use_credential_store(&store);
    EXPECT_TRUE(platform::store_secret(1, "secret"));
  }
  ~FetchTest() override { platform::use_credential_store(nullptr); }

  // The row id of the stored copy in `folder` with this subject, 0 when there is none.
  std::int64_t row_of(const std::string& folder, const std::string& subject) {
    const std::string v =
        t.value("SELECT id FROM messages WHERE folder='" + folder + "' AND subject='" + subject + "'");
    return v.empty() ? 0 : std::stoll(v);
  }

  platform::MemoryCredentialStore store;
};

}  // namespace tovrel::fetch
