/*
 * Checks that wrapping an error in context keeps its text and kind readable, and that TOVREL_TRY
 * hands a failure up through nested calls. Each context call puts a new outer message in front and
 * keeps the earlier error as its cause, so the layer added last is read first.
 */
#include "lib/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tovrel {
namespace {

TEST(ErrorText, JoinsTheCauseChainOutermostFirst) {
  Error e = Error::from_errno(ECONNREFUSED).context("Cannot reach imap.example.org:993").context("sync INBOX");
  EXPECT_EQ(error_text(e), "sync INBOX: Cannot reach imap.example.org:993: Connection refused");
  EXPECT_EQ(e.message(), "sync INBOX");
  // Stops the test here on a missing cause, since the next line dereferences it.
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "Cannot reach imap.example.org:993");
}

TEST(ErrorText, ErrorWithoutCauseIsItsMessage) {
  EXPECT_EQ(error_text(Error::make("Give the template a name")), "Give the template a name");
}

// Callers ask only the outermost kind (the engine reconnects on a broken connection and asks
// for a new sign-in on a refused one), so every layer of context keeps the root's kind.
struct KindCase {
  const char* name;
  Error root;
  bool auth, connection;
};

TEST(ErrorKind, TheRootsKindSurvivesEveryLayerOfContext) {
  // The third root mentions a connection but has neither kind: the factory decides the kind, not
  // the wording.
  const KindCase cases[] = {
      {"sign_in", Error::auth("Sign in to Google again"), true, false},
      {"broken_connection", Error::connection("connection lost"), false, true},
      {"other", Error::make("Connection timed out"), false, false},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(c.root.is_auth(), c.auth) << c.name;
    EXPECT_EQ(c.root.is_connection(), c.connection) << c.name;
    // One chain starts from a const object, the other from a temporary. The root must stay
    // unchanged, as the loop compares both with it.
    const Error copied = c.root.context("UID 12").context("sync INBOX");
    const Error moved = Error(c.root).context("UID 12").context("sync INBOX");
    for (const Error* e : {&copied, &moved}) {
      EXPECT_EQ(e->kind(), c.root.kind()) << c.name;
      EXPECT_EQ(e->is_auth(), c.auth) << c.name;
      EXPECT_EQ(e->is_connection(), c.connection) << c.name;
      EXPECT_EQ(error_text(*e), "sync INBOX: UID 12: " + error_text(c.root)) << c.name;
    }
  }
}

TEST(ErrorKind, ASignInErrorDisplaysAsItsTextAlone) {
  EXPECT_EQ(error_text(Error::auth("Sign in to Google again")), "Sign in to Google again");
}

Result<int> half(int n) {
  if (n % 2 != 0) return fail("odd");
  return n / 2;
}
Result<int> quarter(int n) {
  // On failure this returns from quarter at once, so the second half never runs.
  int h = TOVREL_TRY(half(n));
  return TOVREL_TRY(half(h));
}

TEST(Try, PassesValuesOnAndReturnsTheFirstError) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 halves to 3, which is odd, so the error comes from the second call.
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "odd");
}

}  // namespace
}  // namespace tovrel
