// Starts the real program on the test's own X display and session bus, with a temporary home
// and XDG folders, and looks at what it leaves in its data folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "db/migrations.h"
#include "harness/child_process.h"
#include "harness/store_fixture.h"
#include "harness/temp_dir.h"

namespace tovrel {
namespace {

using testing::ChildProcess;
using testing::read_file;
using testing::TempDir;
using testing::wait_until;
using testing::write_file;
using namespace std::chrono_literals;

// The search resumes one character past the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A store that cannot be opened yields a plain text instead of failing, so a wait that looks for a
// table name in the result simply polls again while the program is still creating the file.
std::string schema_of(const std::filesystem::path& db) {
  auto conn = db::Connection::open(db, db::Connection::OpenMode::kReadOnly);
  return conn ? db::testing::schema_dump(*conn) : "cannot open";
}

class Program : public ::testing::Test {
 protected:
  // Must stay the first member: the two paths below are built from it, and members are initialised
  // in the order they are declared.
  TempDir home;
  std::filesystem::path data = home / "data/com.tovrel.app";
  std::filesystem::path output = home / "output.txt";

  std::map<std::string, std::string> env() const { return testing::program_environment(home.path()); }

  // Each call launches the program on the same home and the same output file, so a later start in
  // one test meets what the earlier one left. An entry in `env_changes` replaces the variable of
  // that name from `env()` or adds it.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> extra = {},
                                      std::map<std::string, std::string> env_changes = {}) {
    std::vector<std::string> argv{TOVREL_BINARY};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto e = env();
    for (auto& [k, v] : env_changes) e[k] = v;
    return std::make_unique<ChildProcess>(argv, e, output);
  }

  std::string log_text() const { return read_file(data / "tovrel.log"); }

  // The log is kept across starts, so the count is cumulative: after a restart a test must ask for
  // 2, because 1 is already met by the first run's line. The version is part of the text looked
  // for, so it has to change together with the program's, or each wait on this runs out.
  bool started(std::size_t times = 1) const { return count_of(log_text(), "[INFO] Tovrel 0.1.33 started\n") >= times; }
};

TEST_F(Program, FirstStartCreatesTheFullStoreAndASecondChangesNothing) {
  auto app = start();
  ASSERT_TRUE(wait_until([&] { return started() && std::filesystem::exists(data / "mail.db"); })) << read_file(output);
  // The file can exist before its tables do, so the dump is polled until a late part of the schema
  // shows up.
  ASSERT_TRUE(wait_until([&] { return schema_of(data / "mail.db").find("templates") != std::string::npos; }));
  EXPECT_EQ(app->terminate(), 0) << read_file(output);

  // The expected schema is built in-process by `prepare_schema` in a folder of its own. The inner
  // scope closes that connection before the file is opened again for the dump.
  TempDir reference;
  {
    auto conn = db::Connection::open(reference / "mail.db", db::Connection::OpenMode::kReadWriteCreate);
    ASSERT_TRUE(db::prepare_schema(*conn));
  }
  const std::string first = schema_of(data / "mail.db");
  EXPECT_EQ(first, schema_of(reference / "mail.db"));

  app = start();
  ASSERT_TRUE(wait_until([&] { return started(2); })) << read_file(output);
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_EQ(schema_of(data / "mail.db"), first);
}

TEST_F(Program, RestoresAndSavesTheMainWindowPlacement) {
  // Written before the start, because the program has to find the placement when it sets up its
  // window.
  write_file(data / ".window-state.json",
             R"({"main": {"width": 900, "height": 650, "x": 70, "y": 80, "maximized": false}})");
  auto app = start({"--autostart"});
  ASSERT_TRUE(wait_until([&] { return started(); })) << read_file(output);
  // The placement is tracked from the mapped window, so it must be on screen before it closes.
  ASSERT_TRUE(wait_until([] { return testing::window_viewable("Tovrel"); }));
  EXPECT_EQ(app->terminate(), 0);

  // With exceptions turned off, a missing or broken file parses to a discarded value, which the
  // next check reports along with the file's text instead of throwing.
  auto saved = nlohmann::json::parse(read_file(data / ".window-state.json"), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << read_file(data / ".window-state.json");
  EXPECT_EQ(saved["main"]["width"], 900);
  EXPECT_EQ(saved["main"]["height"], 650);
  EXPECT_EQ(saved["main"]["x"], 70);
  EXPECT_EQ(saved["main"]["y"], 80);
  EXPECT_EQ(saved["main"]["maximized"], false);
}

TEST_F(Program, ASecondStartHandsOverToTheFirstAndEnds) {
  auto first = start();
  ASSERT_TRUE(wait_until([&] { return started(); })) << read_file(output);
  auto second = start();
  EXPECT_EQ(second->wait(15s), 0) << read_file(output);
  EXPECT_TRUE(first->running());
  // Both starts share one log, so a single line means the second ended without reaching its own
  // start message.
  EXPECT_EQ(count_of(log_text(), "started\n"), 1u);
  EXPECT_EQ(first->terminate(), 0);
}

TEST_F(Program, AStartThatCannotSetUpEndsWithCode101) {
  // A regular file stands where a parent of the data folder belongs, so the folder below it cannot
  // be created.
  write_file(home / "data", "a file where the data folder should be");
  auto app = start();
  EXPECT_EQ(app->wait(20s), 101);
  EXPECT_NE(read_file(output).find("error while running the mail client: could not create the data folder"),
            std::string::npos)
      << read_file(output);
}

TEST_F(Program, StartPointsAnAutostartEntryOfAMovedProgramHereAndCreatesNone) {
  const auto entry = home / "config/autostart/com.tovrel.app.desktop";
  // SIGTERM is handled by the event loop, so a start that logged its first line has finished
  // its whole setup, the autostart repair included, before it ends.
  auto app = start();
  ASSERT_TRUE(wait_until([&] { return started(); })) << read_file(output);
  EXPECT_EQ(app->terminate(), 0);
  EXPECT_FALSE(std::filesystem::exists(entry));

  write_file(entry, "[Desktop Entry]\nType=Application\nName=Tovrel\nExec=/opt/old/tovrel --autostart\n");
  app = start();
  ASSERT_TRUE(wait_until([&] { return started(2); })) << read_file(output);
  EXPECT_EQ(app->terminate(), 0);
  const std::string text = read_file(entry);
  // The entry is expected to hold the resolved path, so symbolic links in the build path are
  // followed before comparing.
  const std::string binary = std::filesystem::canonical(TOVREL_BINARY).string();
  // The newlines on both sides pin the whole Exec line, with the `--autostart` argument kept and
  // nothing added.
  EXPECT_NE(text.find("\nExec=" + binary + " --autostart\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("/opt/old/tovrel"), std::string::npos) << text;
}

}  // namespace
}  // namespace tovrel
