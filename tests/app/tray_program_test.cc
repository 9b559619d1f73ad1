// The tray of the real program on the test's own X display and session bus: with a tray host
// (a fake StatusNotifierWatcher) its menu is driven over the indicator's D-Bus menu, and the
// window's close request is sent as a window manager sends it (WM_DELETE_WINDOW).
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <sstream>

#include "db/connection.h"
#include "db/settings.h"
#include "harness/child_process.h"
#include "harness/temp_dir.h"
#include "harness/x11_window.h"

namespace tovrel {
namespace {

using testing::ChildProcess;
using testing::read_file;
using testing::TempDir;
using testing::wait_until;
using testing::X11Window;
using namespace std::chrono_literals;

// Makes one blocking call with a limit of 5 seconds. A floating `args` is consumed by the call,
// and the reply belongs to the caller, who must unref it. An error is recorded as a test failure
// with the bus's message, but does not end the test by itself.
GVariant* call(const std::string& dest, const std::string& path, const char* iface, const char* method,
               GVariant* args) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  EXPECT_NE(bus, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(bus, dest.c_str(), path.c_str(), iface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  EXPECT_NE(reply, nullptr) << method << ": " << (err ? err->message : "");
  g_clear_error(&err);
  g_object_unref(bus);
  return reply;
}

// `label` and `type` stay empty when the menu does not send that property, so a separator is
// recognised by its type and an ordinary entry by its label. The id is what a click has to name.
struct MenuItem {
  int id;
  std::string label;
  std::string type;
};

// Tests with a tray start the host first, then the program, then call `registered()`, which fills
// `item_name` and `item_path`; the property, menu and click helpers address the program by these
// two and cannot be used before. `home` is declared ahead of the paths derived from it.
class TrayProgram : public ::testing::Test {
 protected:
  TempDir home;
  std::filesystem::path data = home / "data/com.tovrel.app";
  std::filesystem::path output = home / "output.txt";
  TempDir watcher_dir;
  std::unique_ptr<ChildProcess> watcher;
  std::string item_name, item_path;

  void start_tray_host() {
    watcher = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", TOVREL_HARNESS_DIR "/fake-status-notifier-watcher",
                                 (watcher_dir / "record").string()},
        std::map<std::string, std::string>{}, watcher_dir / "output");
    // The host must be ready before the program starts, or the program could find no tray and
    // choose its behaviour without one.
    ASSERT_TRUE(wait_until([&] { return read_file(watcher_dir / "record").starts_with("ready\n"); }))
        << read_file(watcher_dir / "output");
  }
  void TearDown() override {
    // Null in the tests that run without a host. The program is a local of the test body, so it is
    // already gone when the host stops.
    if (watcher) watcher->terminate();
  }

  std::unique_ptr<ChildProcess> start(std::map<std::string, std::string> changes = {}) {
    auto env = testing::program_environment(home.path());
    // Entries in `changes` replace those of the same name in the standard environment.
    for (auto& [k, v] : changes) env[k] = v;
    return std::make_unique<ChildProcess>(std::vector<std::string>{TOVREL_BINARY}, env, output);
  }
  std::string log_text() const { return read_file(data / "tovrel.log"); }

  // Waits until the program's item registered with the tray host.
  bool registered() {
    if (!wait_until([&] { return read_file(watcher_dir / "record").find("\nitem ") != std::string::npos; }))
      return false;
    // The record reads "ready", then "item NAME PATH" on the next line. Skipping the 6 characters
    // of "ready" and its newline leaves `word` to take "item" and the next two reads to take the
    // name and the path.
    std::istringstream in(read_file(watcher_dir / "record").substr(6));
    std::string word;
    in >> word >> item_name >> item_path;
    return true;
  }

  std::string item_property(const char* name) {
    GVariant* r = call(item_name, item_path, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    GVariant* inner = nullptr;
    g_variant_get(r, "(v)", &inner);
    // Copied before the variants that own the text are released. The getter accepts object paths
    // as well as strings, which `Menu` relies on.
    std::string value = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(r);
    return value;
  }
  std::string menu_path() { return item_property("Menu"); }

  std::vector<MenuItem> menu() {
    // Asks from the root item (0) to full depth (-1); the empty name list requests all properties.
    // In the reply, child 0 is a revision number and child 1 the layout, whose own child 2 holds
    // the entries.
    GVariant* r = call(item_name, menu_path(), "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::vector<MenuItem> out;
    GVariant* layout = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuItem item;
      GVariant* props = nullptr;
      // `@a{sv}` hands over a reference to the properties, released below, while the null skips
      // any submenu, so only top-level entries are listed.
      g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
      const char* s = nullptr;
      // `&s` lends a pointer into `props`, so the text has to be copied into the item before
      // `props` is released.
      if (g_variant_lookup(props, "label", "&s", &s)) item.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) item.type = s;
      out.push_back(item);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return out;
  }

  // Fetches the menu anew for each click, so the id is the current one. The return means the event
  // was answered, not that its effect is visible, so callers wait for the window or the exit.
  void click(const std::string& label) {
    for (const auto& item : menu()) {
      if (item.label != label) continue;
      g_variant_unref(call(item_name, menu_path(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", item.id, "clicked", g_variant_new_int32(0), 0u)));
      return;
    }
    ADD_FAILURE() << "no menu item " << label;
  }
  void middle_click() {
    g_variant_unref(
        call(item_name, item_path, "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0)));
  }
};

TEST_F(TrayProgram, TheMenuOpensHidesAndQuitsWithATrayHost) {
  start_tray_host();
  auto app = start();
  X11Window window;
  ASSERT_TRUE(registered()) << read_file(output);
  ASSERT_TRUE(wait_until([&] { return window.shown(); })) << read_file(output);

  const auto items = menu();
  // Fatal on a mismatch, because the lines below index four entries.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].label, "Open Tovrel");
  EXPECT_EQ(items[1].label, "Check for new mail");
  EXPECT_EQ(items[2].type, "separator");
  EXPECT_EQ(items[3].label, "Quit Tovrel");

  // Closing hides the window into the tray and saves its placement; the program runs on.
  window.request_close();
  ASSERT_TRUE(wait_until([&] { return !window.shown(); }));
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(std::filesystem::exists(data / ".window-state.json"));

  click("Open Tovrel");
  ASSERT_TRUE(wait_until([&] { return window.shown(); }));

  // The indicator's middle click stands for the icon's left click.
  window.request_close();
  ASSERT_TRUE(wait_until([&] { return !window.shown(); }));
  middle_click();
  ASSERT_TRUE(wait_until([&] { return window.shown(); }));

  click("Check for new mail");
  // Hiding once more shows that the program still handles events after the mail check, and leaves
  // the window hidden for the quit test below.
  window.request_close();
  ASSERT_TRUE(wait_until([&] { return !window.shown(); }));
  EXPECT_TRUE(app->running());

  // Quitting from the tray ends the program without showing the window.
  click("Quit Tovrel");
  EXPECT_EQ(app->wait(20s), 0) << read_file(output);
  EXPECT_FALSE(window.shown());
}

// The window, the tray and the desktop entry show the icon drawn in icons/tovrel.svg.
TEST_F(TrayProgram, TheWindowTrayAndDesktopEntryCarryTheApplicationIcon) {
  start_tray_host();
  auto app = start();
  X11Window window;
  ASSERT_TRUE(registered()) << read_file(output);
  ASSERT_TRUE(wait_until([&] { return window.shown(); }));
  // Compares the whole list, so a missing, extra or reordered size fails.
  EXPECT_EQ(window.icon_sizes(), (std::vector<unsigned long>{16, 24, 32, 48, 64, 128, 256}));

  EXPECT_EQ(item_property("Title"), "Tovrel");
  EXPECT_EQ(item_property("IconName"), "com.tovrel.app");
  const std::string theme = item_property("IconThemePath");
  EXPECT_EQ(theme, (data / "icons").string());
  const std::string tray_png = read_file(std::filesystem::path(theme) / "hicolor/48x48/apps/com.tovrel.app.png");
  EXPECT_TRUE(tray_png.starts_with("\x89PNG\r\n"));

  // A 256-pixel PNG: its IHDR chunk holds the width and height at bytes 16 to 23.
  const std::string picture = read_file(data / "tovrel-notify.png");
  // Guards the `substr` below, which throws when its start lies beyond the end.
  ASSERT_GT(picture.size(), 24u);
  // The explicit length 8 is needed because the literal starts with a zero byte. Each group 0, 0,
  // 1, 0 is a big-endian 256.
  EXPECT_EQ(picture.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));
  const std::string entry = read_file(home / "data/applications/com.tovrel.app.desktop");
  // The newlines on both sides make the match cover a complete line, so a longer path or another
  // key ending in "Icon" does not pass.
  EXPECT_NE(entry.find("\nIcon=" + (data / "tovrel-notify.png").string() + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=" + std::filesystem::canonical(TOVREL_BINARY).string() + "\n"), std::string::npos)
      << entry;
  EXPECT_EQ(app->terminate(), 0);
}

TEST_F(TrayProgram, ClosingQuitsWhenThePreferenceSaysSo) {
  start_tray_host();
  auto app = start();
  X11Window window;
  ASSERT_TRUE(registered()) << read_file(output);
  ASSERT_TRUE(wait_until([&] { return window.shown(); }));
  {
    auto conn = db::Connection::open(data / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(conn);
    // The program has the same database open, so the write waits up to 5 seconds for a lock
    // instead of failing at once.
    ASSERT_TRUE(conn->exec("PRAGMA busy_timeout=5000"));
    // Written while the program runs, so the preference must be taken into account without a
    // restart. A tray host is present, which leaves the setting as the reason for quitting.
    ASSERT_TRUE(db::set_setting(*conn, "prefs", R"({"tray":false})"));
  }
  window.request_close();
  EXPECT_EQ(app->wait(20s), 0) << read_file(output);
}

TEST_F(TrayProgram, ClosingQuitsWhenNoTrayHostRuns) {
  auto app = start();
  X11Window window;
  // Waits for the start line as well as the window, so the close request does not arrive halfway
  // through start-up.
  ASSERT_TRUE(wait_until([&] { return window.shown() && log_text().find("started") != std::string::npos; }))
      << read_file(output);
  window.request_close();
  EXPECT_EQ(app->wait(20s), 0) << read_file(output);
  EXPECT_NE(log_text().find("[INFO] no tray shows Tovrel's icon: closing the window quits"), std::string::npos)
      << log_text();
}

TEST_F(TrayProgram, ATrayThatCannotBeBuiltIsLoggedAndTheProgramRunsOn) {
  // No socket exists at this address, so connecting to the session bus fails while the X display
  // still works.
  auto app = start({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
  X11Window window;
  ASSERT_TRUE(wait_until([&] { return window.shown(); })) << read_file(output);
  ASSERT_TRUE(wait_until([&] { return log_text().find("could not build the tray icon") != std::string::npos; }))
      << read_file(output);
  // The wait above looks for a short part of the message; this checks its level and wording up to
  // the colon, leaving the system's own error text open.
  EXPECT_NE(log_text().find("[WARN] could not build the tray icon: the tray needs the session bus: "),
            std::string::npos)
      << log_text();
  EXPECT_TRUE(app->running());
  window.request_close();
  EXPECT_EQ(app->wait(20s), 0) << read_file(output);
}

}  // namespace
}  // namespace tovrel
