#include "harness/program_page.h"

#include <sys/stat.h>

#include <sstream>

namespace tovrel::testing {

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

}  // namespace tovrel::testing
