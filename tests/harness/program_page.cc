/*
 * Fills a test's home folder with two small shell scripts, plus the desktop entries and MIME
 * defaults that make them the handlers for links and files, and later reads back what they logged.
 * The constructor writes everything; each opening then appends one line to a log, which
 * opened_links and opened_files read afresh on every call.
 */
#include "harness/program_page.h"

#include <sys/stat.h>

#include <sstream>

namespace tovrel::testing {
namespace {

// A script that appends its first argument to `log`, and the desktop entry naming it for
// `mime_types`.
void write_recorder(const TempDir& dir, const std::string& name, const std::filesystem::path& log,
                    const std::string& mime_types, const std::string& field) {
  const auto recorder = dir / name;
  // Only "$1" is kept, and >> leaves earlier lines in place, so the log shows the openings in
  // order.
  write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
  ::chmod(recorder.c_str(), 0755);
  // The entry's file name must match the defaults written in Home(): "links" gives
  // tovrel-test-links.desktop.
  write_file(dir / ("data/applications/tovrel-test-" + name + ".desktop"),
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() + " " + field +
                 "\nMimeType=" + mime_types + "\nNoDisplay=true\n");
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

Home::Home() {
  write_recorder(dir, "links", opened, "x-scheme-handler/http;x-scheme-handler/https;", "%u");
  write_recorder(dir, "files", opened_file_log, "text/plain;application/pdf;application/octet-stream;", "%f");
  write_file(dir / "config/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=tovrel-test-links.desktop\n"
             "x-scheme-handler/http=tovrel-test-links.desktop\ntext/plain=tovrel-test-files.desktop\n"
             "application/pdf=tovrel-test-files.desktop\napplication/octet-stream=tovrel-test-files.desktop\n");
}

std::vector<std::string> Home::opened_links() const { return lines_of(opened); }
std::vector<std::string> Home::opened_files() const { return lines_of(opened_file_log); }

}  // namespace tovrel::testing
