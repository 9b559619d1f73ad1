/*
 * Drives a program through WebKitWebDriver, speaking the W3C WebDriver protocol as JSON over HTTP
 * on loopback. start() launches a driver of its own, opens a session and sets the script timeout.
 * Page commands then go through session_command() to send(), which unwraps the answer's "value" or
 * turns the failure into a WebDriverError. The input methods build lists of timed actions and post
 * each list as one request. The destructor ends the session, then the driver, then a program that
 * still holds the bus name.
 */
#include "harness/webdriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace tovrel::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kDriver = "/usr/bin/WebKitWebDriver";
// The member of an element reference that holds its id: find_element() requires it and click()
// reads it.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr int kPortAttempts = 8;

// A port that was free a moment ago: bind port 0 on loopback, read it back, close.
std::optional<int> pick_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  std::optional<int> port;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Whether process `pid` holds the socket listening on 127.0.0.1:`port`. Another job's driver
// may have taken the port between our pick and our driver's bind; its /status answers too.
bool listens_on(pid_t pid, int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // header
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::string inode;
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, node;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> node;
    if (local == wanted && state == "0A") {
      inode = node;
      break;
    }
  }
  if (inode.empty()) return false;
  const std::string target = "socket:[" + inode + "]";
  std::error_code ec;
  // With `ec` given, a folder that cannot be opened, such as that of a process already gone,
  // yields no entries and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec).string() == target) return true;
  }
  return false;
}

std::unique_ptr<httplib::Client> client_for(int port, std::chrono::milliseconds read_timeout) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_connection_timeout(5s);
  // Counted in whole seconds, 30 more than the caller's limit (2 s gives 32), which leaves the
  // driver room to report a timeout of its own before the connection gives up.
  client->set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(read_timeout).count() + 30);
  client->set_write_timeout(30s);
  return client;
}

bool driver_ready(int port) {
  auto client = client_for(port, 2s);
  auto res = client->Get("/status");
  if (!res || res->status != 200) return false;
  // Parsing without exceptions gives a discarded value on bad JSON, which is not an object. A
  // missing "value" reads as null and also counts as not ready.
  json answer = json::parse(res->body, nullptr, false);
  return answer.is_object() && answer["value"].is_object() && answer["value"].value("ready", false);
}

}  // namespace

std::string describe(const WebDriverError& e) { return e.error + ": " + e.message; }

WdResult<std::unique_ptr<WebDriver>> WebDriver::start(WebDriverOptions options) {
  // Owned from here on, so an early return below runs the destructor, which stops a started driver
  // and, once session_ is set, ends the session too.
  std::unique_ptr<WebDriver> wd(new WebDriver());
  std::string why = "no free port";
  for (int attempt = 0; attempt < kPortAttempts && !wd->driver_; ++attempt) {
    auto port = pick_port();
    if (!port) continue;
    auto driver = std::make_unique<ChildProcess>(
        std::vector<std::string>{kDriver, "--host=127.0.0.1", "--port=" + std::to_string(*port)}, options.env,
        options.log);
    bool ours = false;
    // True only says that the waiting is over: the driver has exited, or something on the port
    // reports ready. `ours` says whether that something is this child, and only then is the driver
    // kept.
    const bool settled = wait_until([&] {
      if (!driver->running()) return true;  // most likely the port was taken: try another one
      if (!driver_ready(*port)) return false;
      ours = listens_on(driver->pid(), *port);
      return true;
    });
    if (settled && ours) {
      wd->driver_ = std::move(driver);
      wd->port_ = *port;
      wd->bus_name_ = options.bus_name;
    } else {
      why = settled ? "port " + std::to_string(*port) + " answered by another process"
                    : "WebKitWebDriver did not become ready";
      driver->terminate(5s);
    }
  }
  if (!wd->driver_) return std::unexpected(WebDriverError{"driver", why});

  // A brace list of pairs that start with a string becomes a JSON object, so the request reads
  // {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {...}}}}.
  json browser{{"binary", options.binary}, {"args", options.args}};
  json capabilities{{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", browser}}}}}};
  // The wall clock marks the moment of the request; the steady clock measures how long it took,
  // unmoved by clock adjustments.
  wd->session_requested_at_ = std::chrono::system_clock::now();
  const auto started = std::chrono::steady_clock::now();
  auto answer = wd->send("POST", "/session", capabilities, options.session_timeout);
  wd->session_request_time_ =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  if (!answer) return std::unexpected(answer.error());
  if (!(*answer)["sessionId"].is_string())
    return std::unexpected(WebDriverError{"session", "no session id in " + answer->dump()});
  wd->session_ = (*answer)["sessionId"].get<std::string>();
  if (auto r = wd->session_command("POST", "/timeouts", json{{"script", options.script_timeout.count()}}); !r)
    return std::unexpected(r.error());
  return wd;
}

WebDriver::~WebDriver() {
  // This needs the driver still running, so it comes before terminate(). The result is ignored, as
  // the clean-up goes on either way.
  if (!session_.empty()) send("DELETE", "/session/" + session_, std::nullopt);
  if (driver_) driver_->terminate(10s);
  if (bus_name_.empty()) return;
  // The program normally ends with its session. One that hid its window instead, or that the
  // driver left behind, is ended here, so the next test starts a program of its own.
  if (wait_until([&] { return !bus_name_taken(bus_name_); }, 5s)) return;
  const pid_t owner = bus_name_owner_pid(bus_name_);
  // kill() with 0 or a negative number would signal whole process groups, so an unknown owner must
  // stop here.
  if (owner <= 0) return;
  ::kill(owner, SIGTERM);
  // SIGTERM gets ten seconds before SIGKILL. The wait after that lets the bus drop the name before
  // the next test looks for it.
  if (!wait_until([&] { return !bus_name_taken(bus_name_); }, 10s)) {
    ::kill(owner, SIGKILL);
    wait_until([&] { return !bus_name_taken(bus_name_); }, 10s);
  }
}

WdResult<json> WebDriver::send(const std::string& method, const std::string& path, const std::optional<json>& body) {
  return send(method, path, body, std::chrono::minutes(3));
}

// Returns the bare "value" of a 200 answer. Error "http" means that no usable WebDriver answer
// came; otherwise the error carries the driver's own code and message. Methods other than GET and
// DELETE are sent as POST, with "{}" when there is no body.
WdResult<json> WebDriver::send(const std::string& method, const std::string& path, const std::optional<json>& body,
                               std::chrono::milliseconds timeout) {
  auto client = client_for(port_, timeout);
  httplib::Result res = [&] {
    if (method == "GET") return client->Get(path);
    if (method == "DELETE") return client->Delete(path);
    return client->Post(path, body ? body->dump() : std::string("{}"), "application/json");
  }();
  if (!res)
    return std::unexpected(WebDriverError{"http", method + " " + path + ": " + httplib::to_string(res.error())});
  json answer = json::parse(res->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("value"))
    return std::unexpected(
        WebDriverError{"http", method + " " + path + ": status " + std::to_string(res->status) + ", " + res->body});
  json& value = answer["value"];
  if (res->status != 200) {
    // These defaults stay where the driver's answer lacks a text "error" or "message"; the whole
    // value then serves as the message.
    WebDriverError e{"unknown error", value.dump()};
    if (value.is_object()) {
      if (value["error"].is_string()) e.error = value["error"].get<std::string>();
      if (value["message"].is_string()) e.message = value["message"].get<std::string>();
    }
    return std::unexpected(e);
  }
  // `value` is a reference into `answer`, so without the move the JSON would be copied.
  return std::move(value);
}

WdResult<json> WebDriver::session_command(const std::string& method, const std::string& path,
                                          const std::optional<json>& body) {
  return send(method, "/session/" + session_ + path, body);
}

// The script is a function body: it needs `return` to give a result, and finds `args` in
// `arguments`.
WdResult<json> WebDriver::execute(std::string_view script, json args) {
  return session_command("POST", "/execute/sync", json{{"script", script}, {"args", std::move(args)}});
}

// The driver appends a callback as the last of `arguments`; the result is what the script passes
// to it, due within the script timeout set in start().
WdResult<json> WebDriver::execute_async(std::string_view script, json args) {
  return session_command("POST", "/execute/async", json{{"script", script}, {"args", std::move(args)}});
}

WdResult<void> WebDriver::navigate(std::string_view url) {
  auto r = session_command("POST", "/url", json{{"url", url}});
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<std::string> WebDriver::current_url() {
  auto r = session_command("GET", "/url");
  if (!r) return std::unexpected(r.error());
  if (!r->is_string()) return std::unexpected(WebDriverError{"url", r->dump()});
  return r->get<std::string>();
}

WdResult<json> WebDriver::find_element(std::string_view css) {
  auto r = session_command("POST", "/element", json{{"using", "css selector"}, {"value", css}});
  if (!r) return std::unexpected(r.error());
  // The whole reference object is handed out, since switch_to_frame() sends it back as it is and
  // click() takes the id from it.
  if (!r->is_object() || !r->contains(kElementKey)) return std::unexpected(WebDriverError{"element", r->dump()});
  return std::move(*r);
}

WdResult<void> WebDriver::click(const json& element) {
  auto r = session_command("POST", "/element/" + element.at(kElementKey).get<std::string>() + "/click", json::object());
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<void> WebDriver::switch_to_frame(const json& element) {
  auto r = session_command("POST", "/frame", json{{"id", element}});
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<void> WebDriver::switch_to_top() {
  // A null id selects the top-level page, however deep the current frame is.
  auto r = session_command("POST", "/frame", json{{"id", nullptr}});
  if (!r) return std::unexpected(r.error());
  return {};
}

namespace {

// Modifiers stay down across all the keys and come up in reverse order. Two modifiers and two keys
// give 2 + 4 + 2 = 8 steps.
json key_source(const std::vector<std::string>& keys, const std::vector<std::string>& modifiers) {
  json steps = json::array();
  for (const std::string& m : modifiers) steps.push_back({{"type", "keyDown"}, {"value", m}});
  for (const std::string& k : keys) {
    steps.push_back({{"type", "keyDown"}, {"value", k}});
    steps.push_back({{"type", "keyUp"}, {"value", k}});
  }
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) steps.push_back({{"type", "keyUp"}, {"value", *m}});
  return {{"type", "key"}, {"id", "keyboard"}, {"actions", steps}};
}

json pointer_source(json steps) {
  return {
      {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", std::move(steps)}};
}

json move_to(int x, int y, int duration_ms = 0) {
  return {{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", duration_ms}};
}

}  // namespace

WdResult<void> WebDriver::press_keys(const std::vector<std::string>& keys, const std::vector<std::string>& modifiers) {
  // The inner braces make an array of one source, the form in which "actions" is sent.
  auto r = session_command("POST", "/actions", json{{"actions", {key_source(keys, modifiers)}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<void> WebDriver::click_at(int x, int y, const std::vector<std::string>& modifiers) {
  // The keys go down before the click and up after it: both sources advance tick by tick.
  json keys = json::array();
  json mouse = json::array();
  // Step n of one source runs together with step n of the other, so each step gets a pause
  // opposite it. With one modifier the mouse does pause, move, down, up, pause while the keyboard
  // does keyDown, three pauses, keyUp: five ticks each.
  for (const std::string& m : modifiers) {
    keys.push_back({{"type", "keyDown"}, {"value", m}});
    mouse.push_back({{"type", "pause"}, {"duration", 0}});
  }
  for (json step :
       {move_to(x, y), json{{"type", "pointerDown"}, {"button", 0}}, json{{"type", "pointerUp"}, {"button", 0}}}) {
    mouse.push_back(step);
    keys.push_back({{"type", "pause"}, {"duration", 0}});
  }
  for (const std::string& m : modifiers) {
    keys.push_back({{"type", "keyUp"}, {"value", m}});
    mouse.push_back({{"type", "pause"}, {"duration", 0}});
  }
  json sources = json::array({pointer_source(mouse)});
  if (!modifiers.empty()) sources.push_back({{"type", "key"}, {"id", "keyboard"}, {"actions", keys}});
  auto r = session_command("POST", "/actions", json{{"actions", sources}});
  if (!r) return std::unexpected(r.error());
  // Releases whatever the driver still counts as held, so the next input starts afresh. Its result
  // is not looked at, as the click has already succeeded.
  session_command("DELETE", "/actions");
  return {};
}

WdResult<void> WebDriver::drag(int x0, int y0, int x1, int y1, int steps) {
  json mouse = json::array({move_to(x0, y0), {{"type", "pointerDown"}, {"button", 0}}});
  // Multiplying before dividing keeps the integer steps even and ends exactly on the target: from
  // 10 to 25 in 4 steps gives 13, 17, 21, 25. With `steps` below 1 the pointer does not move
  // between press and release.
  for (int i = 1; i <= steps; ++i) mouse.push_back(move_to(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, 20));
  mouse.push_back({{"type", "pointerUp"}, {"button", 0}});
  auto r = session_command("POST", "/actions", json{{"actions", {pointer_source(mouse)}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<void> WebDriver::hover(int x, int y) {
  json mouse = json::array({move_to(x, y, 100)});
  auto r = session_command("POST", "/actions", json{{"actions", {pointer_source(mouse)}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<void> WebDriver::set_window_size(int width, int height) {
  auto r = session_command("POST", "/window/rect", json{{"width", width}, {"height", height}});
  if (!r) return std::unexpected(r.error());
  return {};
}

WdResult<std::string> WebDriver::screenshot() {
  auto r = session_command("GET", "/screenshot");
  if (!r) return std::unexpected(r.error());
  if (!r->is_string()) return std::unexpected(WebDriverError{"screenshot", r->dump().substr(0, 200)});
  const std::string b64 = r->get<std::string>();
  // EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes,
  // so the '=' signs are subtracted afterwards: "TWE=" gives n = 3, pad = 1 and two bytes, "Ma".
  std::string bytes(b64.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return std::unexpected(WebDriverError{"screenshot", "not base64"});
  std::size_t pad = 0;
  for (auto c = b64.rbegin(); c != b64.rend() && *c == '='; ++c) ++pad;
  bytes.resize(static_cast<std::size_t>(n) - pad);
  return bytes;
}

bool WebDriver::wait_for_page(std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        // A failed call counts as not ready and is tried again until the timeout. The `!!` turns
        // the object into a plain boolean, which the comparison with true needs.
        auto r = execute("return document.readyState === \"complete\" && !!window.tovrel;");
        return r && *r == true;
      },
      timeout);
}

}  // namespace tovrel::testing
