/*
 * Checks the desktop entry that switches starting at login on and off: where it lies, how its Exec
 * value is quoted, which existing entries count as on, and when a repair rewrites one. The fixture
 * points XDG_CONFIG_HOME at a temporary folder, so the platform functions and the commands find
 * their files through the environment. Results are judged from the desktop's side: entry_key reads
 * a key with GLib, and launch_argv turns Exec into the argument list a launcher would run.
 * Environment variables belong to the whole process, so these tests cannot share it with others
 * running at the same time.
 */
#include "platform/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/get_autostart.h"
#include "commands/set_autostart.h"
#include "harness/temp_dir.h"
#include "platform/paths.h"

namespace tovrel::platform {
namespace {

using tovrel::testing::read_file;
using tovrel::testing::TempDir;
using tovrel::testing::write_file;

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may no longer hold after the
    // setenv or unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      // No value means the variable is absent, which is a different case from an empty one;
      // AutostartFile tests both.
      unsetenv(name);
    }
  }
  // Scopes on the same variable may nest: the inner one ends first and puts back the value the
  // outer one had set.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, and the destructor uses it again, so the name must outlive the
  // object. String literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// The command line a desktop launcher builds from an Exec value as GLib's own launcher does:
// field codes first (%% is a literal %), then the quoting, parsed by the shell rules whose
// double-quote escapes are the same four characters.
std::vector<std::string> launch_argv(const std::string& exec) {
  std::string expanded;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    // Steps over the first of two percent signs and appends the second, so 100%%u becomes 100%u. A
    // single % is kept as it is.
    if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    expanded += exec[i];
  }
  gint argc = 0;
  gchar** argv = nullptr;
  std::vector<std::string> out;
  // On failure GLib leaves argv unset, so there is nothing to free. An empty string fails too. The
  // marker matches no expected list, and the raw text shows up in the test's message.
  if (!g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) return {"<unparsable>", exec};
  for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
  g_strfreev(argv);
  return out;
}

// One key of the entry's [Desktop Entry] group as a desktop reads it; none when absent.
std::optional<std::string> entry_key(const std::filesystem::path& file, const char* key) {
  GKeyFile* kf = g_key_file_new();
  std::optional<std::string> out;
  // A file that does not parse and a key that is missing both end as none.
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // GLib undoes the key file's own escaping here, so two backslashes in the file come back as
    // one. The string is the caller's to free, hence the copy before g_free.
    if (gchar* v = g_key_file_get_string(kf, G_KEY_FILE_DESKTOP_GROUP, key, nullptr)) {
      out = v;
      g_free(v);
    }
  }
  g_key_file_unref(kf);
  return out;
}

// The members are built in the order they are declared: xdg and file both need config first. They
// go in reverse, so the variable is put back before the folder object ends.
class Autostart : public ::testing::Test {
 protected:
  TempDir config;
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
  std::filesystem::path file = config / "autostart/com.tovrel.app.desktop";
  std::string exe = executable_path().string();
};

TEST_F(Autostart, EnableWritesAnEntryThatStartsThisProgramWithTheArgument) {
  // With an empty path the prefix check below would hold for any Exec value.
  ASSERT_FALSE(exe.empty());
  ASSERT_TRUE(enable_autostart());
  auto on = autostart_enabled();
  // The outer check asks whether the entry could be read, the dereference below whether it is on.
  ASSERT_TRUE(on) << error_text(on.error());
  EXPECT_TRUE(*on);

  EXPECT_EQ(entry_key(file, "Type"), "Application");
  EXPECT_EQ(entry_key(file, "Name"), "Tovrel");
  auto exec = entry_key(file, "Exec");
  ASSERT_TRUE(exec) << read_file(file);
  // A prefix test: rfind from position 0 can match only at the start. It expects the path
  // unquoted, so the test binary must lie at a path without spaces or other characters that need
  // quotes.
  EXPECT_EQ(exec->rfind(exe, 0), 0u) << *exec;
  EXPECT_TRUE(exec->ends_with(" --autostart")) << *exec;
  EXPECT_EQ(launch_argv(*exec), (std::vector<std::string>{exe, "--autostart"}));
  EXPECT_EQ(entry_key(file, "Hidden"), std::nullopt);

  // Only the entry is left in the folder: the temporary file was renamed over it.
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(Autostart, EnableCreatesMissingFolders) {
  // Replaces the fixture's value for this test only; its destructor brings back the one set by
  // xdg.
  ScopedEnv deeper("XDG_CONFIG_HOME", (config / "not/yet/there").string());
  ASSERT_TRUE(enable_autostart());
  EXPECT_TRUE(std::filesystem::exists(config / "not/yet/there/autostart/com.tovrel.app.desktop"));
  // Compared exactly, so the topmost new folder must be 0700, with no bit for group or others.
  EXPECT_EQ(std::filesystem::status(config / "not").permissions(), std::filesystem::perms::owner_all);
}

TEST_F(Autostart, EnableSwitchesOnAnEntryThatWasOff) {
  write_file(file, "[Desktop Entry]\nType=Application\nName=Tovrel\nExec=/opt/old/tovrel\nHidden=true\n");
  ASSERT_EQ(autostart_enabled(), false);
  ASSERT_TRUE(enable_autostart());
  EXPECT_EQ(autostart_enabled(), true);
  // Switching on drops the Hidden key altogether; it is not rewritten as false.
  EXPECT_EQ(entry_key(file, "Hidden"), std::nullopt);
}

TEST_F(Autostart, DisableRemovesTheEntryAndNoEntryIsFine) {
  EXPECT_TRUE(disable_autostart());
  EXPECT_FALSE(std::filesystem::exists(config / "autostart")) << "disable created the folder";
  ASSERT_TRUE(enable_autostart());
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(autostart_enabled(), false);
  // The entry is already gone by now, and a second disable still succeeds.
  EXPECT_TRUE(disable_autostart());
}

TEST_F(Autostart, WhetherAnExistingEntryCountsAsOn) {
  // Either key alone can switch the entry off, and a true GNOME key does not outweigh Hidden=true.
  // A Hidden value that is no boolean counts as if it were not there, so the entry stays on.
  struct Case {
    const char* name;
    std::string extra;  // lines after Type, Name and Exec
    bool on;
  } cases[] = {
      {"plain", "", true},
      {"hidden", "Hidden=true\n", false},
      {"not_hidden", "Hidden=false\n", true},
      {"gnome_switched_off", "X-GNOME-Autostart-enabled=false\n", false},
      {"gnome_switched_on", "X-GNOME-Autostart-enabled=true\n", true},
      {"hidden_but_gnome_on", "Hidden=true\nX-GNOME-Autostart-enabled=true\n", false},
      {"malformed_hidden", "Hidden=maybe\n", true},
  };
  for (const Case& c : cases) {
    write_file(file, "[Desktop Entry]\nType=Application\nName=Tovrel\nExec=/opt/old/tovrel --autostart\n" + c.extra);
    auto on = autostart_enabled();
    ASSERT_TRUE(on) << c.name << ": " << error_text(on.error());
    EXPECT_EQ(*on, c.on) << c.name;
  }
}

TEST_F(Autostart, AnEntryThatIsNoDesktopEntryIsAReadableError) {
  write_file(file, "this is not a key file\n");
  auto on = autostart_enabled();
  ASSERT_FALSE(on);
  // Only the start is compared, since the rest comes from the parser. The command has to answer
  // the very same text.
  EXPECT_EQ(error_text(on.error()).rfind("could not read the autostart entry " + file.string() + ": ", 0), 0u)
      << error_text(on.error());
  auto answer = commands::get_autostart();
  ASSERT_FALSE(answer);
  EXPECT_EQ(error_text(answer.error()), error_text(on.error()));
}

TEST_F(Autostart, ACommandThatCannotWriteAnswersTheReason) {
  // A plain file in the folder's place makes creating anything below it fail with "Not a
  // directory", even for a user whom permissions would not stop.
  write_file(config / "blocked", "a file where the config folder should be");
  ScopedEnv blocked("XDG_CONFIG_HOME", (config / "blocked").string());
  auto r = commands::set_autostart(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()),
            "could not create the folder " + (config / "blocked/autostart").string() + ": Not a directory");
}

TEST_F(Autostart, CommandsSwitchAndReportTheEntry) {
  // Two rounds, so that switching on is also tried after a switch off. Setting answers JSON null,
  // reading a JSON boolean.
  for (bool on : {true, false, true, false}) {
    auto set = commands::set_autostart(on);
    ASSERT_TRUE(set) << on << ": " << error_text(set.error());
    EXPECT_TRUE(set->is_null());
    auto get = commands::get_autostart();
    ASSERT_TRUE(get) << error_text(get.error());
    EXPECT_EQ(*get, nlohmann::json(on));
  }
}

TEST(AutostartFile, FollowsTheConfigHome) {
  TempDir home;
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::filesystem::path want;
  } cases[] = {
      {"absolute", "/srv/conf", "/srv/conf/autostart/com.tovrel.app.desktop"},
      {"unset", std::nullopt, home / ".config/autostart/com.tovrel.app.desktop"},
      {"empty", "", home / ".config/autostart/com.tovrel.app.desktop"},
      {"relative_is_ignored", "conf", home / ".config/autostart/com.tovrel.app.desktop"},
  };
  // Set once for the cases that fall back to .config under the home folder: unset, empty and
  // relative.
  ScopedEnv h("HOME", home.path().string());
  for (const Case& c : cases) {
    ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
    auto got = autostart_file();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ExecArgument, QuotesWhatALauncherWouldSplitOrExpand) {
  // Two layers of escaping are checked apart. For a dollar sign, quoting gives \$ inside double
  // quotes (want), and the key file then doubles the backslash to \\$ (want_line). A percent sign
  // is doubled but needs no quotes by itself. A newline stays raw in the value and becomes \n only
  // in the file.
  struct Case {
    const char* name;
    std::string argument;
    std::string want;       // the argument in the Exec value
    std::string want_line;  // the Exec line in the file, after the key file's escaping
  } cases[] = {
      {"plain", "/usr/bin/tovrel", "/usr/bin/tovrel", "Exec=/usr/bin/tovrel --autostart"},
      {"space", "/opt/My Apps/tovrel", "\"/opt/My Apps/tovrel\"", "Exec=\"/opt/My Apps/tovrel\" --autostart"},
      {"double_quote", "/opt/a\"b/tovrel", "\"/opt/a\\\"b/tovrel\"", "Exec=\"/opt/a\\\\\"b/tovrel\" --autostart"},
      {"single_quote", "/opt/it's/tovrel", "\"/opt/it's/tovrel\"", "Exec=\"/opt/it's/tovrel\" --autostart"},
      // A literal backslash ends up as four in the file.
      {"backslash", "/opt/a\\b/tovrel", "\"/opt/a\\\\b/tovrel\"", "Exec=\"/opt/a\\\\\\\\b/tovrel\" --autostart"},
      {"dollar", "/opt/$HOME/tovrel", "\"/opt/\\$HOME/tovrel\"", "Exec=\"/opt/\\\\$HOME/tovrel\" --autostart"},
      {"backtick", "/opt/`id`/tovrel", "\"/opt/\\`id\\`/tovrel\"", "Exec=\"/opt/\\\\`id\\\\`/tovrel\" --autostart"},
      {"percent", "/opt/100%u/tovrel", "/opt/100%%u/tovrel", "Exec=/opt/100%%u/tovrel --autostart"},
      {"percent_and_space", "/opt/5 %f/tovrel", "\"/opt/5 %%f/tovrel\"", "Exec=\"/opt/5 %%f/tovrel\" --autostart"},
      {"tilde", "/opt/~x/tovrel", "\"/opt/~x/tovrel\"", "Exec=\"/opt/~x/tovrel\" --autostart"},
      {"shell_characters", "/opt/a;b&c|d(e)*?#<>/t", "\"/opt/a;b&c|d(e)*?#<>/t\"",
       "Exec=\"/opt/a;b&c|d(e)*?#<>/t\" --autostart"},
      {"tab", "/opt/a\tb/tovrel", "\"/opt/a\tb/tovrel\"", "Exec=\"/opt/a\tb/tovrel\" --autostart"},
      {"newline", "/opt/a\nb/tovrel", "\"/opt/a\nb/tovrel\"", "Exec=\"/opt/a\\nb/tovrel\" --autostart"},
      {"non_ascii", "/opt/Prüfung/tovrel", "/opt/Prüfung/tovrel", "Exec=/opt/Prüfung/tovrel --autostart"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exec_argument(c.argument), c.want) << c.name;

    // Through a key file and back, a launcher gets the argument itself again.
    GKeyFile* kf = g_key_file_new();
    const std::string exec = exec_argument(c.argument) + " --autostart";
    g_key_file_set_string(kf, G_KEY_FILE_DESKTOP_GROUP, "Exec", exec.c_str());
    gchar* data = g_key_file_to_data(kf, nullptr, nullptr);
    const std::string text = data;
    g_free(data);
    g_key_file_unref(kf);
    // The newline on each side makes this match a whole line; the group header above Exec supplies
    // the first one.
    EXPECT_NE(text.find("\n" + c.want_line + "\n"), std::string::npos) << c.name << ":\n" << text;

    TempDir dir;
    write_file(dir / "e.desktop", text);
    auto read_back = entry_key(dir / "e.desktop", "Exec");
    ASSERT_TRUE(read_back) << c.name;
    EXPECT_EQ(launch_argv(*read_back), (std::vector<std::string>{c.argument, "--autostart"})) << c.name;
  }
}

TEST_F(Autostart, RepairPointsOnlyAnEnabledEntryOfAnotherProgramHere) {
  enum class Want { kRewritten, kUntouched, kAbsent };
  struct Case {
    const char* name;
    std::optional<std::string> entry;  // {exe} stands for this executable; none: no entry
    Want want;
  } cases[] = {
      {"other_executable", "[Desktop Entry]\nType=Application\nName=Tovrel\nExec=/opt/old/tovrel --autostart\n",
       Want::kRewritten},
      {"no_exec", "[Desktop Entry]\nType=Application\nName=Tovrel\n", Want::kRewritten},
      {"this_executable", "[Desktop Entry]\nType=Application\nName=Tovrel\nExec={exe} --autostart\nX-Mine=1\n",
       Want::kUntouched},
      {"this_executable_other_argument", "[Desktop Entry]\nName=T\nExec={exe} --minimised\n", Want::kUntouched},
      {"no_entry", std::nullopt, Want::kAbsent},
      {"hidden_other_executable",
       "[Desktop Entry]\nType=Application\nName=Tovrel\nExec=/opt/old/tovrel --autostart\nHidden=true\n",
       Want::kUntouched},
      {"gnome_off_other_executable",
       "[Desktop Entry]\nType=Application\nName=Tovrel\nExec=/opt/old/tovrel\nX-GNOME-Autostart-enabled=false\n",
       Want::kUntouched},
      {"unreadable", "not a desktop entry /opt/old/tovrel\n", Want::kUntouched},
  };
  for (const Case& c : cases) {
    // Removes the folder too, so a case inherits nothing and the one without an entry can tell
    // whether the repair created it.
    std::filesystem::remove_all(file.parent_path());
    std::string before;
    if (c.entry) {
      before = *c.entry;
      // 5 is the length of {exe}. The path goes in unquoted, as in the entry a plain path gets.
      if (auto at = before.find("{exe}"); at != std::string::npos) before.replace(at, 5, exe);
      write_file(file, before);
    }
    repair_autostart();
    switch (c.want) {
      case Want::kRewritten:
        // A missing Exec becomes an empty string, which launch_argv answers with its marker, so
        // the comparison fails instead of dereferencing nothing.
        EXPECT_EQ(launch_argv(entry_key(file, "Exec").value_or("")), (std::vector<std::string>{exe, "--autostart"}))
            << c.name;
        EXPECT_EQ(autostart_enabled(), true) << c.name;
        break;
      case Want::kUntouched:
        // Byte for byte: the X-Mine line shows that an entry already naming this program is not
        // written anew, and --minimised that a different argument is no reason to rewrite.
        EXPECT_EQ(read_file(file), before) << c.name;
        break;
      case Want::kAbsent:
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << c.name;
        break;
    }
  }
}

}  // namespace
}  // namespace tovrel::platform
