#include "lib/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tovrel {
namespace {

TEST(ErrorText, JoinsTheCauseChainOutermostFirst) {
  Error e = Error::from_errno(ECONNREFUSED).context("Cannot reach imap.example.org:993").context("sync INBOX");
  EXPECT_EQ(error_text(e), "sync INBOX: Cannot reach imap.example.org:993: Connection refused");
  EXPECT_EQ(e.message(), "sync INBOX");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "Cannot reach imap.example.org:993");
}

TEST(ErrorText, ErrorWithoutCauseIsItsMessage) {
  EXPECT_EQ(error_text(Error::make("Give the template a name")), "Give the template a name");
}

TEST(ErrorKind, SignInErrorsStayRecognisableUnderContext) {
  Error e = Error::auth("Sign in to Google again");
  EXPECT_TRUE(e.is_auth());
  EXPECT_EQ(error_text(e), "Sign in to Google again");
  EXPECT_TRUE(Error(e).context("account 3").is_auth());
  EXPECT_FALSE(Error::make("timeout").context("account 3").is_auth());
}

TEST(ErrorKind, ABrokenConnectionIsItsOwnKindUntilWrapped) {
  Error e = Error::connection("connection lost");
  EXPECT_TRUE(e.is_connection());
  EXPECT_FALSE(e.is_auth());
  EXPECT_FALSE(Error(e).context("sync INBOX").is_connection());
  EXPECT_FALSE(Error::make("Connection timed out").is_connection());
}

Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd");
  return n / 2;
}
Result<int> quarter(int n) {
  int h = TOVREL_TRY(half(n));
  return TOVREL_TRY(half(h));
}

TEST(Try, PassesValuesOnAndReturnsTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "odd");
}

}  // namespace
}  // namespace tovrel
