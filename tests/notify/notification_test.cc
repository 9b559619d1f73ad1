// Desktop notifications against a fake notification server on a session bus of the test
// run's own (dbus-run-session), and the notification identity in temporary folders.
#include "notify/mail_notification.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/test_notification.h"
#include "engine/new_mail_notification.h"
#include "harness/log_capture.h"
#include "harness/notification_server.h"
#include "harness/recording_handle.h"
#include "harness/temp_dir.h"

namespace tovrel::notify {
namespace {

using nlohmann::json;
using testing::NotificationServer;
using testing::pump_until;
using testing::read_file;
using testing::RecordingHandle;
using testing::TempDir;
using testing::write_file;

// One server for the whole run: libnotify follows a new server only once the main loop has
// seen the old one go, which a test that starts its own could not wait for.
NotificationServer& the_server() {
  static NotificationServer server;
  return server;
}

// A data folder of the test's own, so the icon path the notification names is known.
class Notifications : public ::testing::Test {
 protected:
  NotificationServer& server = the_server();
  TempDir home;
  std::filesystem::path data = home / "data/com.tovrel.app";
  std::shared_ptr<RecordingHandle> app = std::make_shared<RecordingHandle>();

  void SetUp() override {
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    server.set_capabilities({});
  }

  // Shows one notification the way the sync round does, runs the main-thread part, and
  // answers what the server received.
  json show(const std::string& title, const std::string& body, const std::optional<std::string>& conv) {
    const std::size_t before = server.notifications().size();
    show_mail_notification(app.get(), title, body, conv);
    EXPECT_EQ(app->run_main_work(), 1u);
    EXPECT_TRUE(pump_until([&] { return server.notifications().size() > before; }));
    auto all = server.notifications();
    return all.empty() ? json() : all.back();
  }
};

TEST_F(Notifications, CarryTitleBodyIconAndTheProgramsDesktopEntry) {
  write_file(data / "tovrel-notify.png", "picture");
  const json n = show("Ann Example", "Lunch\nWork\nAre you free today?", "1:t1");
  EXPECT_EQ(n["app_name"], "Tovrel");
  EXPECT_EQ(n["summary"], "Ann Example");
  EXPECT_EQ(n["body"], "Lunch\nWork\nAre you free today?");
  EXPECT_EQ(n["app_icon"], (data / "tovrel-notify.png").string());
  EXPECT_EQ(n["hints"]["desktop-entry"], "com.tovrel.app");
  ASSERT_GE(n["actions"].size(), 2u);
  EXPECT_EQ(n["actions"][0], "default");
}

// The body is mail text: a server that reads markup must show it as typed.
TEST_F(Notifications, MarkupInTheBodyArrivesAsText) {
  struct Case {
    std::vector<std::string> capabilities;
    const char* body_received;
  };
  for (const auto& c : std::vector<Case>{
           {{"actions", "body", "body-markup"}, "Re: &lt;b&gt;&amp; &lt;a href=&quot;x&quot;&gt;"},
           {{"actions", "body"}, "Re: <b>& <a href=\"x\">"},
       }) {
    server.set_capabilities(c.capabilities);
    const json n = show("<i>Ann</i>", "Re: <b>& <a href=\"x\">", std::nullopt);
    EXPECT_EQ(n["body"], std::string(c.body_received)) << c.capabilities.back();
    EXPECT_EQ(n["summary"], "<i>Ann</i>");
  }
}

TEST_F(Notifications, AClickShowsTheWindowAndOpensTheConversationOfOneMessage) {
  const json one = show("Ann", "Hello\nWork\nHi", "4:t77");
  server.invoke(one["id"].get<unsigned>(), "default");
  ASSERT_TRUE(pump_until([&] { return !app->events().empty(); }));
  EXPECT_EQ(app->times_shown(), 1);
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].first, "open-conv");
  EXPECT_EQ(app->events()[0].second, "4:t77");
}

TEST_F(Notifications, AClickOnSeveralMessagesOnlyShowsTheWindow) {
  const json several = show("3 new messages in Work", "Ann, Bob", std::nullopt);
  server.invoke(several["id"].get<unsigned>(), "default");
  ASSERT_TRUE(pump_until([&] { return app->times_shown() == 1; }));
  // A later notification's click is delivered after this one's, so nothing else is coming.
  const json next = show("Cy", "x\ny\nz", "1:t2");
  server.invoke(next["id"].get<unsigned>(), "default");
  ASSERT_TRUE(pump_until([&] { return app->times_shown() == 2; }));
  ASSERT_TRUE(pump_until([&] { return !app->events().empty(); }));
  EXPECT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].second, "1:t2");
}

// Run on a bus without any notification server, where none can be started either.
TEST(NoServer, ASampleThatNoServerTakesIsOnlyLogged) {
  auto app = std::make_shared<RecordingHandle>();
  testing::LogCapture log;
  commands::test_notification(app.get());
  EXPECT_EQ(app->run_main_work(), 1u);
  EXPECT_NE(log.text().find("[WARN] notification: "), std::string::npos) << log.text();
}

TEST_F(Notifications, NothingIsShownBeforeTheShellIsUp) {
  const std::size_t before = server.notifications().size();
  testing::LogCapture log;
  show_mail_notification(nullptr, "Ann", "Hi", "1:t1");
  commands::test_notification(nullptr);
  EXPECT_EQ(app->main_work_held(), 0u);
  EXPECT_FALSE(pump_until([&] { return server.notifications().size() > before; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(log.text(), "");
}

TEST(NotificationIdentity, WritesTheIconOnceAndTheDesktopEntryEveryTime) {
  TempDir dir;
  const auto data = dir / "data/com.tovrel.app";
  const auto apps = dir / "data/applications";
  std::filesystem::create_directories(data);
  const unsigned char png[] = {0x89, 'P', 'N', 'G'};

  register_notification_identity(data, apps, png);
  EXPECT_EQ(read_file(data / "tovrel-notify.png"), "\x89PNG");
  const std::string entry = read_file(apps / "com.tovrel.app.desktop");
  EXPECT_NE(entry.find("\nName=Tovrel\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + (data / "tovrel-notify.png").string() + "\n"), std::string::npos) << entry;

  // An icon the user (or an older version) left is kept; the entry is written anew.
  write_file(data / "tovrel-notify.png", "another picture");
  write_file(apps / "com.tovrel.app.desktop", "[Desktop Entry]\nName=Old\n");
  register_notification_identity(data, apps, png);
  EXPECT_EQ(read_file(data / "tovrel-notify.png"), "another picture");
  EXPECT_NE(read_file(apps / "com.tovrel.app.desktop").find("\nName=Tovrel\n"), std::string::npos);
}

TEST(NotificationIdentity, AnEntryThatCannotBeWrittenIsLoggedAndStartUpGoesOn) {
  TempDir dir;
  write_file(dir / "applications", "a file where the folder should be");
  testing::LogCapture log;
  const unsigned char png[] = {1};
  register_notification_identity(dir.path(), dir / "applications", png);
  EXPECT_NE(log.text().find("[WARN] could not register notifications: "), std::string::npos) << log.text();
  EXPECT_EQ(read_file(dir / "tovrel-notify.png"), "\x01");
}

}  // namespace
}  // namespace tovrel::notify
