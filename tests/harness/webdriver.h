// A small WebDriver client for driving the real program: it starts WebKitWebDriver on a free
// loopback port, opens a session whose browser is our binary started with --automation, and
// speaks the plain W3C HTTP/JSON protocol to it. The browser inherits the driver's
// environment, so the caller's temporary HOME and XDG folders reach the program.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/child_process.h"

namespace tovrel::testing {

struct WebDriverError {
  std::string error;    // the protocol's error code ("javascript error", "no such element", ...)
  std::string message;  // its message; for a failed HTTP exchange, what failed
};

template <class T>
using WdResult = std::expected<T, WebDriverError>;

struct WebDriverOptions {
  std::string binary;  // the program the session starts
  std::vector<std::string> args{"--automation"};
  std::map<std::string, std::string> env;    // changes to the driver's (and so the program's) environment
  std::optional<std::filesystem::path> log;  // where the driver's and the program's output go
  std::chrono::milliseconds script_timeout = std::chrono::minutes(2);
  // How long the driver may take to answer the session request (it starts the program).
  std::chrono::milliseconds session_timeout = std::chrono::minutes(3);
  // The program's name on the session bus. The session's end waits until the program has let
  // it go: a program started right after would otherwise hand itself over to the one still
  // winding down, and end.
  std::string bus_name = "com.tovrel.app";
};

class WebDriver {
 public:
  // Starts the driver and the session; the error says what did not work.
  static WdResult<std::unique_ptr<WebDriver>> start(WebDriverOptions options);
  // Ends the session (which closes the program), stops the driver and waits until the
  // program has left the session bus.
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Runs `script` as a function body in the current frame; `args` become its arguments.
  WdResult<nlohmann::json> execute(std::string_view script, nlohmann::json args = nlohmann::json::array());
  // Like execute; the script ends by calling its last argument with the result.
  WdResult<nlohmann::json> execute_async(std::string_view script, nlohmann::json args = nlohmann::json::array());
  WdResult<void> navigate(std::string_view url);
  WdResult<std::string> current_url();
  // The reference of the first element matching a CSS selector.
  WdResult<nlohmann::json> find_element(std::string_view css);
  WdResult<void> click(const nlohmann::json& element);
  WdResult<void> switch_to_frame(const nlohmann::json& element);
  WdResult<void> switch_to_top();

  // A person's input through the W3C actions: keys pressed one after the other (each a
  // character, or a WebDriver key such as kEscape, with `modifiers` held), a click at a point
  // of the page (with the keys held), and a press, a move in steps and a release.
  WdResult<void> press_keys(const std::vector<std::string>& keys, const std::vector<std::string>& modifiers = {});
  WdResult<void> click_at(int x, int y, const std::vector<std::string>& modifiers = {});
  WdResult<void> drag(int x0, int y0, int x1, int y1, int steps = 10);
  // Moves the pointer to a point of the page in a few steps, no button pressed.
  WdResult<void> hover(int x, int y);
  // Resizes the window (the page's size follows it).
  WdResult<void> set_window_size(int width, int height);
  // The window's page as PNG bytes.
  WdResult<std::string> screenshot();

  // Polls until the page has loaded and holds the bridge object.
  bool wait_for_page(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // When the session was requested, and how long the request took until the driver answered.
  std::chrono::system_clock::time_point session_requested_at() const { return session_requested_at_; }
  std::chrono::microseconds session_request_time() const { return session_request_time_; }
  pid_t driver_pid() const { return driver_->pid(); }
  int port() const { return port_; }  // the driver's, on 127.0.0.1

 private:
  WebDriver() = default;
  WdResult<nlohmann::json> send(const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body, std::chrono::milliseconds timeout);
  WdResult<nlohmann::json> send(const std::string& method, const std::string& path,
                                const std::optional<nlohmann::json>& body);
  WdResult<nlohmann::json> session_command(const std::string& method, const std::string& path,
                                           const std::optional<nlohmann::json>& body = std::nullopt);

  std::unique_ptr<ChildProcess> driver_;
  int port_ = 0;
  std::string session_;
  std::string bus_name_;
  std::chrono::system_clock::time_point session_requested_at_{};
  std::chrono::microseconds session_request_time_{0};
};

// "error: message" for test failure output.
std::string describe(const WebDriverError& e);

// WebDriver's codes for keys that are not characters.
inline constexpr const char* kEscape = "\uE00C";
inline constexpr const char* kControl = "\uE009";
inline constexpr const char* kShift = "\uE008";
inline constexpr const char* kDelete = "\uE017";
inline constexpr const char* kEnter = "\uE007";

}  // namespace tovrel::testing
