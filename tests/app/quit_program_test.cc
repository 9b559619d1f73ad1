// Quitting the real program while its background loops run, with an update server of the
// test's own: the window is closed as a window manager closes it (no tray host runs, so
// closing quits), and the process must end soon after without asking the server again; and
// "Restart to update" ends the program and starts the executable the update installed.
#include <gtest/gtest.h>

#include <signal.h>
#include <zstd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "app/seed_mail.h"
#include "harness/https_stub.h"
#include "harness/minisign_keys.h"
#include "harness/page_actions.h"
#include "harness/program_page.h"
#include "harness/test_ca.h"
#include "harness/webdriver.h"
#include "lib/version.h"
#include "updater/service.h"
// Last: Xlib's macros (Success, None, ...) would otherwise meet the names above.
#include "harness/x11_window.h"

namespace tovrel {
namespace {

using nlohmann::json;
using testing::click;
using testing::Home;
using testing::invoke;
using testing::open_tab;
using testing::read_file;
using testing::start_program;
using testing::wait_page;
using testing::wait_until;
using testing::WebDriver;
using testing::X11Window;
using namespace std::chrono_literals;

// Whether the process has ended (gone, or a zombie its parent has not reaped yet). Read with
// plain C calls: the file may vanish while it is read.
bool process_ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return true;
  char buffer[512];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  const std::string_view text(buffer, n);
  const auto close = text.rfind(')');
  return close == std::string_view::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// An update server: the manifest at /latest.json, the archive at /tovrel.zst, and how often
// the manifest was asked for.
struct UpdateServer {
  testing::TestCa ca;
  testing::HttpsStub server{ca};
  testing::MinisignKeys keys;

  // Offers `version`; with an archive, as the platform's signed download.
  void offer(const std::string& version, const std::string& archive = "") {
    json platforms = json::object();
    if (!archive.empty()) {
      platforms[std::string(updater::platform_key())] = {{"url", server.url("/tovrel.zst")},
                                                         {"signature", keys.sign_release(archive, version)}};
    }
    const std::string manifest = json{{"version", version}, {"notes", "Better"}, {"platforms", platforms}}.dump();
    server.answer_with([manifest, archive](const testing::HttpsStub::Request& r) -> testing::HttpsStub::Answer {
      if (r.path == "/latest.json") return {200, "application/json", manifest};
      if (r.path == "/tovrel.zst") return {200, "application/octet-stream", archive};
      return {404, "text/plain", "no such file"};
    });
  }
  std::size_t manifest_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/latest.json" ? 1 : 0;
    return n;
  }
  std::map<std::string, std::string> environment() const {
    return {{"SSL_CERT_FILE", ca.ca_file().string()},
            {"TOVREL_TEST_UPDATE_MANIFEST", server.url("/latest.json")},
            {"TOVREL_TEST_UPDATE_KEY", keys.key_line()}};
  }
};

std::string zstd_frame(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

TEST(Quitting, WithUpdatesSetUpEndsTheProcessWithinFiveSeconds) {
  UpdateServer updates;
  updates.offer(std::string(kVersion));
  Home home;
  std::string why;
  auto wd = start_program(home, why, updates.environment());
  ASSERT_TRUE(wd) << why;
  const pid_t pid = testing::bus_name_owner_pid("com.tovrel.app");
  ASSERT_GT(pid, 0);
  X11Window window;
  ASSERT_TRUE(wait_until([&] { return window.shown(); }, 20s));

  window.request_close();
  EXPECT_TRUE(wait_until([&] { return process_ended(pid); }, 5s)) << "still running after the window closed\n"
                                                                  << read_file(home.dir / "output.txt");
  EXPECT_LE(updates.manifest_requests(), 1u);
  if (!process_ended(pid)) ::kill(pid, SIGKILL);
}

TEST(RestartToUpdate, InstallsTheUpdateAndStartsTheNewProgram) {
  Home home;
  {
    // With an account the page opens on the mailbox, where the settings are at hand.
    testing::SeedStore store(home.data_dir());
    store.accounts({{"Work", "anna@work.example", "#3b82f6"}});
  }
  // The program runs from a copy of its own, which the update replaces.
  const std::filesystem::path program = home.dir / "bin/tovrel";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(TOVREL_BINARY, program);
  const std::filesystem::path started = home.dir / "started.txt";
  const std::string new_program = "#!/bin/sh\necho \"$@\" > '" + started.string() + "'\n";
  UpdateServer updates;
  updates.offer("99.0.0", zstd_frame(new_program));

  std::string why;
  auto wd = start_program(program.string(), home.dir.path(), why, updates.environment());
  ASSERT_TRUE(wd) << why;
  (void)wd->set_window_size(1280, 800);
  const pid_t pid = testing::bus_name_owner_pid("com.tovrel.app");
  ASSERT_GT(pid, 0);
  open_tab(*wd, "about");
  click(*wd, "#setview [data-setdo=check]");
  ASSERT_TRUE(wait_page(*wd, "!!document.querySelector('#setview [data-setdo=install]')", 30s))
      << testing::text_of(*wd, "#setview .prow small") << "\n"
      << read_file(home.dir / "output.txt");
  EXPECT_EQ(read_file(program).find("#!/bin/sh"), std::string::npos) << "nothing is installed before asked";

  EXPECT_EQ(testing::text_of(*wd, "#setview [data-setdo=install]"), "Restart to update");
  // Clicked from a timer, so that the driver's call has returned before the program it talks
  // to goes away.
  ASSERT_TRUE(wd->execute("setTimeout(() => document.querySelector('#setview [data-setdo=install]').click(), 50);"));
  ASSERT_TRUE(wait_until([&] { return !read_file(started).empty(); }, 20s)) << "the new program did not start\n"
                                                                            << read_file(home.dir / "output.txt");
  EXPECT_EQ(read_file(program), new_program);
  // It was started in place of the old one, with the same arguments.
  EXPECT_NE(read_file(started).find("--automation"), std::string::npos) << read_file(started);
  EXPECT_TRUE(wait_until([&] { return process_ended(pid); }, 5s));
  if (!process_ended(pid)) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace tovrel
