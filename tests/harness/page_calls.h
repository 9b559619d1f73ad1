// Calls into the page of the real program under WebKitWebDriver: start the program with a
// home of the test's own, await a promise in the page, and call a back-end command through
// the page's bridge exactly as the interface does.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "harness/child_process.h"
#include "harness/temp_dir.h"
#include "harness/webdriver.h"

namespace tovrel::testing {

// A page promise's outcome: the resolved JSON value, or the rejection as text.
struct Outcome {
  bool ok = false;
  nlohmann::json value;
  std::string error;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.ok ? "resolved " + o.value.dump() : "rejected \"" + o.error.substr(0, 300) + "\"");
}

// Starts `binary` with --automation under `home` (its HOME and XDG folders) and waits for its
// page; null with the reason in `why` when that fails. `env` adds to or replaces variables.
inline std::unique_ptr<WebDriver> start_program(const std::string& binary, const std::filesystem::path& home,
                                                std::string& why, const std::map<std::string, std::string>& env = {}) {
  WebDriverOptions options;
  options.binary = binary;
  options.env = program_environment(home);
  for (const auto& [k, v] : env) options.env[k] = v;
  options.log = home / "output.txt";
  auto wd = WebDriver::start(options);
  if (!wd) {
    why = describe(wd.error()) + "\n" + read_file(home / "output.txt");
    return nullptr;
  }
  if (!(*wd)->wait_for_page()) {
    why = "the page did not load\n" + read_file(home / "output.txt");
    return nullptr;
  }
  return std::move(*wd);
}

// Awaits `expression` (a promise; `arguments` are `args`) in the current frame.
inline Outcome await_in_page(WebDriver& wd, const std::string& expression,
                             nlohmann::json args = nlohmann::json::array()) {
  const std::string script =
      "const done = arguments[arguments.length - 1];\n"
      "Promise.resolve().then(() => (" +
      expression +
      ")).then(\n"
      "  (v) => done({ ok: v === undefined ? null : v }),\n"
      "  (e) => done({ err: typeof e === \"string\" ? e : \"not a string: \" + String(e) }));";
  auto r = wd.execute_async(script, std::move(args));
  if (!r) return {false, nullptr, "webdriver: " + describe(r.error())};
  if (r->contains("ok")) return {true, (*r)["ok"], ""};
  return {false, nullptr, (*r)["err"].get<std::string>()};
}

inline Outcome invoke(WebDriver& wd, const std::string& command, nlohmann::json args = nlohmann::json::object()) {
  return await_in_page(wd, "window.tovrel.invoke(arguments[0], arguments[1])", nlohmann::json::array({command, args}));
}

// Calls `command` with the arguments the page builds from the JavaScript `args`.
inline Outcome invoke_js(WebDriver& wd, const std::string& command, const std::string& args) {
  return await_in_page(wd, "window.tovrel.invoke(arguments[0], " + args + ")", nlohmann::json::array({command}));
}

// The command's answer as the page holds it, written back as JSON text (its key order).
inline Outcome invoke_text(WebDriver& wd, const std::string& command, const std::string& args) {
  return await_in_page(wd, "window.tovrel.invoke(arguments[0], " + args + ").then((v) => JSON.stringify(v))",
                       nlohmann::json::array({command}));
}

}  // namespace tovrel::testing
