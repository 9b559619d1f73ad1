// The page of the main window: a WebKitGTK view that shows the embedded interface under our
// own URI scheme and carries the page's command calls and the back end's events.
//
//   page:  window.tovrel.invoke(cmd, args) -> Promise (resolves with the JSON answer,
//          rejects with the error text); window.tovrel.listen(event, fn), fn gets {payload};
//          window.tovrel.version()
//   here:  the calls reach the CommandSink on the main thread; events go out with emit().
//   drags: files dragged onto the view from outside arrive as the events drag-enter,
//          drag-leave and drag-drop ({paths}), never as a drop into the page (file_drop.h).
//
// Only our own page reaches the commands: a call is answered only when it comes with the
// token that the bridge script holds in the top frame of a page loaded from our scheme. The
// main frame never leaves that scheme; web and mail links open in the system's programs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;

namespace tovrel::platform {

inline constexpr std::string_view kPageScheme = "tovrel";
// The address of the page; its origin is the only one the bridge answers.
inline constexpr std::string_view kPageOrigin = "tovrel://app";

struct PageFile {
  std::string body;
  std::string content_type;
  std::optional<std::string> csp;  // the Content-Security-Policy header, for HTML
};
// Answers a request path of the page ("/index.html?x"); none makes the request fail.
using PageServer = std::function<std::optional<PageFile>(std::string_view path)>;

// Answers one page call exactly once, from any thread; the answer reaches the page on the
// main thread. A reply that is dropped unanswered rejects the call.
class CommandReply {
 public:
  virtual ~CommandReply() = default;
  // Resolves the page's promise with this JSON text.
  virtual void resolve(std::string json_text) = 0;
  // Rejects the page's promise with this text.
  virtual void reject(std::string error_text) = 0;
};

// Takes one call of the page on the main thread, its arguments as the JSON text the page
// sent; false when the command is unknown (the page's promise is then rejected with
// "Command {} not found").
using CommandSink =
    std::function<bool(const std::string& command, std::string_view args_json, std::shared_ptr<CommandReply> reply)>;

struct WebViewConfig {
  PageServer serve;
  CommandSink commands;
  std::string version;              // what window.tovrel.version() answers
  std::filesystem::path data_dir;   // the view's persistent storage (local storage)
  std::filesystem::path cache_dir;  // its caches
  bool automation = false;          // let WebKitWebDriver drive the view
};

// Largest argument text a page call may carry.
inline constexpr std::size_t kMaxCallBytes = 64 * 1024 * 1024;

class WebView {
 public:
  // Creates the view and starts loading the page. Main thread only.
  explicit WebView(WebViewConfig config);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const;
  // Dispatches an event into the page. Main thread only.
  void emit(std::string_view event, const nlohmann::ordered_json& payload);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrel::platform
