// Files dragged onto the web view: the uri-list reading as a table, and real drags on the
// test's own X display, made with XTest from a drag source in a second window, that reach
// the page as drag-enter, drag-leave and drag-drop events with the dropped paths.
#include "platform/file_drop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

#include "harness/temp_dir.h"
#include "platform/webview.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace tovrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(LocalPathsOfUriList, KeepsTheFilesOfThisMachine) {
  struct Case {
    const char* name;
    std::string_view list;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"two_files_crlf", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.pdf\r\n", {"/tmp/a.txt", "/tmp/b c.pdf"}},
      {"no_final_newline", "file:///x", {"/x"}},
      {"comments_and_blank_lines", "# dragged\r\n\r\nfile:///y\r\n", {"/y"}},
      {"localhost_is_this_machine", "file://localhost/z", {"/z"}},
      {"other_host_is_not", "file://elsewhere/z\r\n", {}},
      {"web_links_are_not_files", "https://example.org/a.txt\r\nmailto:a@example.org\r\n", {}},
      {"utf8_escapes", "file:///tmp/%C3%A9t%C3%A9.txt", {"/tmp/été.txt"}},
      {"not_a_uri", "/tmp/plain path", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(local_paths_of_uri_list(c.list), c.want) << c.name;
}

// The body fills the whole view, so any point of the window is a point on the page.
constexpr const char* kPage =
    R"(<!doctype html><html><head><script src="t.js"></script></head><body style="margin:0;height:100vh"></body></html>)";
// The listeners are registered before "ready" is reported, so a test that has seen "ready" can
// start a drag. An undefined payload is sent as null, because JSON would drop the key.
constexpr const char* kScript = R"js(
const report = (name, payload) => tovrel.invoke("report", { name, payload: payload === undefined ? null : payload });
for (const name of ["drag-enter", "drag-leave", "drag-drop"]) tovrel.listen(name, (e) => report(name, e.payload));
report("ready");
)js";

// The view in one window, a drag source offering `uris` in another, and the page's events.
struct DropHarness {
  // Declared first and so destroyed last, after everything that uses the folders in it.
  tovrel::testing::TempDir dir;
  // Kept in order of arrival and with repeats, so the tests can compare the exact sequence.
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::unique_ptr<WebView> view;
  GtkWidget* target_window = nullptr;
  GtkWidget* source_window = nullptr;
  // Read when the drop target asks for the data, so a test may set it after construction but must
  // do so before the drag.
  std::string uris;

  DropHarness() {
    WebViewConfig config;
    config.version = "1";
    config.data_dir = dir / "data";
    config.cache_dir = dir / "cache";
    // Paths starting with /t.js get the script; any other path gets the page.
    config.serve = [](std::string_view path) -> std::optional<PageFile> {
      if (path.starts_with("/t.js")) return PageFile{kScript, "text/javascript", std::nullopt};
      return PageFile{kPage, "text/html", std::nullopt};
    };
    // The handler captures this and fills events, which is why the harness stays where it was
    // built. Commands other than "report" are turned down with false.
    config.commands = [this](const std::string& command, std::string_view args, std::shared_ptr<CommandReply> reply) {
      if (command != "report") return false;
      auto j = nlohmann::json::parse(args);
      events.emplace_back(j["name"].get<std::string>(), j["payload"]);
      reply->resolve("null");
      return true;
    };
    target_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(target_window), 400, 300);
    // The target covers x 0 to 400 and the source x 600 to 800, so they do not overlap. The drag
    // coordinates below are screen positions that rely on this layout.
    gtk_window_move(GTK_WINDOW(target_window), 0, 0);
    view = std::make_unique<WebView>(std::move(config));
    gtk_container_add(GTK_CONTAINER(target_window), view->widget());
    gtk_widget_show_all(target_window);

    source_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(source_window), 200, 200);
    gtk_window_move(GTK_WINDOW(source_window), 600, 0);
    // An event box has a window of its own to receive the button press that starts the drag.
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source_window), box);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(box, targets);
    // The widget took its own reference on the list, so the one from creation is given back.
    gtk_target_list_unref(targets);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                       const std::string& text = static_cast<DropHarness*>(self)->uris;
                       // The 8 is the size of one unit in bits: the list is sent as plain bytes.
                       // GTK copies them, so the string may change afterwards.
                       gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                              reinterpret_cast<const guchar*>(text.data()),
                                              static_cast<gint>(text.size()));
                     }),
                     this);
    gtk_widget_show_all(source_window);
  }
  ~DropHarness() {
    // The view goes while its window still exists; destroying the window first would destroy the
    // widget under a live view.
    view.reset();
    gtk_widget_destroy(target_window);
    gtk_widget_destroy(source_window);
  }

  // Runs the loop for the full time whatever arrives, which the tests use to let late events show
  // up.
  void pump(std::chrono::milliseconds for_how_long) {
    const auto until = std::chrono::steady_clock::now() + for_how_long;
    while (std::chrono::steady_clock::now() < until)
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  // Looks for the name anywhere in events, so an event from an earlier step also counts; the tests
  // clear the list first. The last look after the loop catches one that came in the final pump.
  bool wait_for(const std::string& name, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    auto seen = [&] {
      for (const auto& e : events)
        if (e.first == name) return true;
      return false;
    };
    while (!seen() && std::chrono::steady_clock::now() < until) pump(10ms);
    return seen();
  }

  // The pointer, moved by the X server itself, in small steps from (x0, y0) to (x1, y1).
  void move(int x0, int y0, int x1, int y1) {
    Display* x = gdk_x11_get_default_xdisplay();
    for (int i = 1; i <= 20; ++i) {
      // Multiplying before dividing keeps the steps even in whole numbers: from x 700 to 200, step
      // 1 gives 675 and step 20 exactly 200. The start point itself is not sent.
      XTestFakeMotionEvent(x, -1, x0 + (x1 - x0) * i / 20, y0 + (y1 - y0) * i / 20, CurrentTime);
      XFlush(x);
      // Source and target are both in this process, so the loop must run between steps for the two
      // sides of the drag to talk to each other.
      pump(15ms);
    }
  }
  void button(bool press) {
    Display* x = gdk_x11_get_default_xdisplay();
    XTestFakeButtonEvent(x, 1, press ? True : False, CurrentTime);
    // Without the flush the request could stay in the client's buffer.
    XFlush(x);
    pump(50ms);
  }
  // Presses on the source window and carries the pointer over to the view, button held.
  void drag_to_view() {
    // The pointer is brought over the source before the press. GTK begins a drag only once the
    // pointer has moved some way with the button down, which the second move provides.
    move(650, 50, 700, 100);
    button(true);
    move(700, 100, 200, 150);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.first);
    return out;
  }
};

TEST(FileDrop, DroppedFilesReachThePageAsPaths) {
  DropHarness h;
  ASSERT_TRUE(h.wait_for("ready"));
  h.uris = "file:///tmp/first%20file.txt\r\nhttps://example.org/x\r\nfile:///tmp/second.pdf\r\n";
  h.events.clear();
  h.drag_to_view();
  // The button is still held here, so the page can take in the drag before the release.
  h.pump(300ms);
  h.button(false);
  ASSERT_TRUE(h.wait_for("drag-drop")) << nlohmann::json(h.names()).dump();
  // The many motions over the view give a single drag-enter, and a drop is not reported as a leave
  // as well.
  EXPECT_EQ(h.names(), (std::vector<std::string>{"drag-enter", "drag-drop"}));
  // The web link between the two files is left out and %20 has become a space.
  EXPECT_EQ(h.events.back().second, (nlohmann::json{{"paths", {"/tmp/first file.txt", "/tmp/second.pdf"}}}));
}

TEST(FileDrop, AFileDragThatLeavesAgainIsReportedAsLeft) {
  DropHarness h;
  ASSERT_TRUE(h.wait_for("ready"));
  h.uris = "file:///tmp/a.txt\r\n";
  h.events.clear();
  h.drag_to_view();
  // The pointer turns back only once the page knows of the drag; otherwise there would be nothing
  // to leave.
  ASSERT_TRUE(h.wait_for("drag-enter", 10s));
  h.move(200, 150, 700, 120);
  // The release happens over the source window, outside the view, so it must not count as a drop.
  h.button(false);
  ASSERT_TRUE(h.wait_for("drag-leave", 10s)) << nlohmann::json(h.names()).dump();
  // Gives a wrongly sent drag-drop time to arrive before the sequence is compared.
  h.pump(300ms);
  EXPECT_EQ(h.names(), (std::vector<std::string>{"drag-enter", "drag-leave"}));
}

}  // namespace
}  // namespace tovrel::platform

int main(int argc, char** argv) {
  // The display has to be open before a harness creates windows or asks for the X connection.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
