#include "harness/program_page.h"

#include <sys/stat.h>

#include <sstream>

namespace tovrel::testing {

using nlohmann::json;

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << (o.ok ? "resolved " + o.value.dump() : "rejected \"" + o.error.substr(0, 300) + "\"");
}

Home::Home() {
  const auto recorder = dir / "record-link";
  write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  ::chmod(recorder.c_str(), 0755);
  write_file(dir / "data/applications/tovrel-test-links.desktop",
             "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" + recorder.string() +
                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
  write_file(dir / "config/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=tovrel-test-links.desktop\n"
             "x-scheme-handler/http=tovrel-test-links.desktop\n");
}

std::vector<std::string> Home::opened_links() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(opened));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::unique_ptr<WebDriver> start_program(const Home& home, std::string& why) {
  WebDriverOptions options;
  options.binary = TOVREL_BINARY;
  options.env = program_environment(home.dir.path());
  options.log = home.dir / "output.txt";
  auto wd = WebDriver::start(options);
  if (!wd) {
    why = describe(wd.error()) + "\n" + read_file(home.dir / "output.txt");
    return nullptr;
  }
  if (!(*wd)->wait_for_page()) {
    why = "the page did not load\n" + read_file(home.dir / "output.txt");
    return nullptr;
  }
  return std::move(*wd);
}

Outcome await_in_page(WebDriver& wd, const std::string& expression, json args) {
  const std::string script = "const done = arguments[arguments.length - 1];\n"
                             "Promise.resolve().then(() => (" + expression + ")).then(\n"
                             "  (v) => done({ ok: v === undefined ? null : v }),\n"
                             "  (e) => done({ err: typeof e === \"string\" ? e : \"not a string: \" + String(e) }));";
  auto r = wd.execute_async(script, std::move(args));
  if (!r) return {false, nullptr, "webdriver: " + describe(r.error())};
  if (r->contains("ok")) return {true, (*r)["ok"], ""};
  return {false, nullptr, (*r)["err"].get<std::string>()};
}

Outcome invoke(WebDriver& wd, const std::string& command, json args) {
  return await_in_page(wd, "window.tovrel.invoke(arguments[0], arguments[1])", json::array({command, args}));
}

Outcome invoke_js(WebDriver& wd, const std::string& command, const std::string& args) {
  return await_in_page(wd, "window.tovrel.invoke(arguments[0], " + args + ")", json::array({command}));
}

}  // namespace tovrel::testing
