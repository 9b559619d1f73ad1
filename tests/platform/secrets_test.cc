// Account secrets above the credential layer, on the memory store: what the Secret Service
// cannot be made to do on purpose (fail a read, fail a write) is told to the memory store.
#include "platform/secrets.h"

#include <gtest/gtest.h>

#include "harness/log_capture.h"
#include "platform/credentials.h"

namespace tovrel::platform {
namespace {

// Puts a memory store in place of the Secret Service for one test.
class MemoryStoreTest : public ::testing::Test {
 protected:
  MemoryStoreTest() { use_credential_store(&store); }
  ~MemoryStoreTest() override { use_credential_store(nullptr); }
  MemoryCredentialStore store;
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Each CTest entry is a process of its own, so this test sees the process's first failure.
TEST_F(MemoryStoreTest, AFailedReadAnswersNoneAndIsLoggedOncePerProcess) {
  ASSERT_TRUE(store.set(kService, "account-4", "do-not-log-me"));
  ASSERT_TRUE(store.set(kOldService, "account-5", "do-not-log-me-either"));
  store.fail_reads = true;
  testing::LogCapture log;

  EXPECT_EQ(load_secret(4), std::nullopt);
  EXPECT_EQ(load_secret(5), std::nullopt);
  EXPECT_EQ(get_secret_entry(kService, "account-4"), std::nullopt);

  const std::string text = log.text();
  EXPECT_EQ(count_of(text,
                     "[WARN] could not read from the secret store: "
                     "Platform secure storage failure: reads fail in this test store\n"),
            1u)
      << text;
  EXPECT_EQ(count_of(text, "\n"), 1u) << text;
  EXPECT_EQ(text.find("do-not-log"), std::string::npos) << text;

  // A read failure moves nothing: the old entry stays where it was.
  store.fail_reads = false;
  EXPECT_EQ(store.get(kService, "account-5").value(), std::nullopt);
  EXPECT_EQ(store.get(kOldService, "account-5").value(), "do-not-log-me-either");
}

TEST_F(MemoryStoreTest, AFailedMoveKeepsTheOldEntryAndStillAnswersTheSecret) {
  ASSERT_TRUE(store.set(kOldService, "account-8", "from before"));
  store.fail_writes = true;
  EXPECT_EQ(load_secret(8), "from before");
  EXPECT_EQ(store.get(kOldService, "account-8").value(), "from before");
  EXPECT_EQ(store.get(kService, "account-8").value(), std::nullopt);

  // The next read tries the move again.
  store.fail_writes = false;
  EXPECT_EQ(load_secret(8), "from before");
  EXPECT_EQ(store.get(kOldService, "account-8").value(), std::nullopt);
  EXPECT_EQ(store.get(kService, "account-8").value(), "from before");
}

TEST_F(MemoryStoreTest, AFailedWriteReturnsTheStoreText) {
  store.fail_writes = true;
  auto stored = store_secret(3, "pw");
  ASSERT_FALSE(stored);
  EXPECT_EQ(error_text(stored.error()), "Platform secure storage failure: writes fail in this test store");
}

TEST_F(MemoryStoreTest, ForgettingStopsAtTheBoundAndSparesOtherUsers) {
  for (const char* user : {"account-0", "account-1", "account-57", "account-58", "someone"}) {
    ASSERT_TRUE(store.set(kService, user, "a"));
    ASSERT_TRUE(store.set(kOldService, user, "b"));
  }
  forget_secrets(57);
  struct Case {
    const char* user;
    bool kept;
  } cases[] = {
      {"account-0", true}, {"account-1", false}, {"account-57", false}, {"account-58", true}, {"someone", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(store.get(kService, c.user).value().has_value(), c.kept) << c.user;
    EXPECT_EQ(store.get(kOldService, c.user).value().has_value(), c.kept) << c.user;
  }
}

}  // namespace
}  // namespace tovrel::platform
