// The page bridge in a real WebKit view on the test's own display: calls from the page
// reach the command sink and are answered from the main thread or from another thread,
// refusals reach the page as rejections, and events reach the page's listeners.
#include "platform/webview.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <thread>

#include "harness/temp_dir.h"

namespace tovrel::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = R"(<!doctype html><html><head><script src="t.js"></script></head><body></body></html>)";

// Each call's outcome comes back through the "report" command.
constexpr const char* kScript = R"js(
const report = (name, outcome) => tovrel.invoke("report", Object.assign({ name }, outcome));
const run = (name, cmd, args) => tovrel.invoke(cmd, args).then(
    (ok) => report(name, { ok }), (err) => report(name, { err }));
tovrel.listen("ping", (e) => report("event", { ok: e.payload }));
run("threaded", "threaded", { n: 1 });
run("failing", "failing", {});
run("unknown", "no_such_command", {});
run("dropped", "dropped", {});
run("args_seen", "echo", { text: "é \u2028 \"q\"", list: [1, 2.5, null] });
tovrel.version().then((v) => report("version", { ok: v }));
run("ready", "ready", {});
)js";

struct Harness {
  tovrel::testing::TempDir dir;
  std::map<std::string, nlohmann::json> reports;
  std::unique_ptr<WebView> view;
  GtkWidget* window = nullptr;

  Harness() {
    WebViewConfig config;
    config.version = "9.8.7";
    config.data_dir = dir / "data";
    config.cache_dir = dir / "cache";
    config.serve = [](std::string_view path) -> std::optional<PageFile> {
      if (path.starts_with("/t.js")) return PageFile{kScript, "text/javascript", std::nullopt};
      return PageFile{kPage, "text/html", std::nullopt};
    };
    config.commands = [this](const std::string& command, std::string_view args_text,
                             std::shared_ptr<CommandReply> reply) -> bool {
      auto args = nlohmann::json::parse(args_text);
      if (command == "report") {
        reports[args["name"].get<std::string>()] = args;
        reply->resolve("null");
      } else if (command == "threaded") {
        std::thread([reply] { reply->resolve(R"({"from":"worker"})"); }).detach();
      } else if (command == "failing") {
        reply->reject("it broke");
      } else if (command == "dropped") {
        // Nobody answers: the reply's end rejects the call.
      } else if (command == "echo") {
        reply->resolve(args.dump());
      } else if (command == "ready") {
        reply->resolve("null");
        view->emit("ping", nlohmann::ordered_json{{"n", 1}, {"text", "a\"b</script>"}});
      } else {
        return false;
      }
      return true;
    };
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view = std::make_unique<WebView>(std::move(config));
    gtk_container_add(GTK_CONTAINER(window), view->widget());
    gtk_widget_show_all(window);
  }
  ~Harness() {
    view.reset();
    gtk_widget_destroy(window);
  }

  // Runs the main loop, blocking until its next event, until `count` reports came or a timer
  // at `limit` fired.
  bool wait_for(std::size_t count, std::chrono::seconds limit = 30s) {
    bool late = false;
    const guint timer = g_timeout_add_seconds(
        static_cast<guint>(limit.count()),
        [](gpointer late) -> gboolean {
          *static_cast<bool*>(late) = true;
          return G_SOURCE_REMOVE;
        },
        &late);
    while (reports.size() < count && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(timer);
    return reports.size() >= count;
  }
};

TEST(WebView, CarriesCallsAnswersAndEvents) {
  Harness h;
  ASSERT_TRUE(h.wait_for(8)) << "reports: " << nlohmann::json(h.reports).dump();
  EXPECT_EQ(h.reports["threaded"]["ok"], nlohmann::json::parse(R"({"from":"worker"})"));
  EXPECT_EQ(h.reports["failing"]["err"], "it broke");
  EXPECT_EQ(h.reports["unknown"]["err"], "Command no_such_command not found");
  EXPECT_EQ(h.reports["dropped"]["err"], "the command ended without an answer");
  EXPECT_EQ(h.reports["args_seen"]["ok"]["text"], "é \u2028 \"q\"");
  EXPECT_EQ(h.reports["args_seen"]["ok"]["list"].dump(), "[1,2.5,null]");
  EXPECT_EQ(h.reports["version"]["ok"], "9.8.7");
  EXPECT_EQ(h.reports["event"]["ok"].dump(), R"({"n":1,"text":"a\"b</script>"})");
}

}  // namespace
}  // namespace tovrel::platform

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
