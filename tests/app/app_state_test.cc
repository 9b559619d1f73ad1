/*
 * Checks that the mail-changed event goes out through the application handle held in the state: it
 * is dropped while no handle is set, and the first handle set stays the receiver. Each test builds
 * its own state over a database in a temporary directory and counts what recording handles
 * received.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include "harness/recording_handle.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

using testing::RecordingHandle;

std::shared_ptr<AppState> make_state(const testing::TempDir& dir) {
  auto writer = db::open_writer(dir / "mail.db");
  auto reader = db::open_reader(dir / "mail.db");
  return std::make_shared<AppState>(*writer, *reader);
}

TEST(EmitMailChanged, DroppedUntilTheHandleIsSet) {
  // Declared before the state, so it is destroyed after it.
  testing::TempDir dir;
  auto state = make_state(dir);
  platform::emit_mail_changed(state->app);  // nothing to send to yet, and no failure

  auto handle = std::make_shared<RecordingHandle>();
  ASSERT_TRUE(state->app.set(handle));
  platform::emit_mail_changed(state->app);
  const auto events = handle->events();
  // Exactly one: the event emitted before the handle was set is not kept and delivered later.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "mail-changed");
  EXPECT_TRUE(events[0].second.is_null());
}

TEST(EmitMailChanged, ASecondHandleIsDropped) {
  testing::TempDir dir;
  auto state = make_state(dir);
  auto first = std::make_shared<RecordingHandle>();
  auto second = std::make_shared<RecordingHandle>();
  EXPECT_TRUE(state->app.set(first));
  EXPECT_FALSE(state->app.set(second));
  platform::emit_mail_changed(state->app);
  EXPECT_EQ(first->events().size(), 1u);
  EXPECT_TRUE(second->events().empty());
}

}  // namespace
}  // namespace tovrel
