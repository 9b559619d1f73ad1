// Updates against an HTTPS stub with the test's own CA, signed with a minisign key of the
// test's own by the minisign program, installed into a temporary install folder; the check's
// throttle and the loop's timing on a clock the test drives.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zstd.h>

#include <future>
#include <thread>

#include "harness/child_process.h"
#include "harness/https_stub.h"
#include "harness/log_capture.h"
#include "harness/manual_clock.h"
#include "harness/minisign_keys.h"
#include "harness/recording_handle.h"
#include "lib/version.h"
#include "updater/install.h"
#include "updater/release_notes.h"
#include "updater/update_check.h"

namespace tovrel::updater {
namespace {

using namespace std::chrono;
using testing::HttpsStub;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// ZSTD_compressBound gives the worst-case size, so the buffer cannot be too small; the string is
// then cut to the length really written.
std::string zstd_frame(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// The entry stands under the key of the platform the test runs on, so the updater finds it on
// whichever machine that is.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return nlohmann::json{{"version", version},
                        {"notes", "Better"},
                        {"platforms", {{std::string(platform_key()), {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// A download server with one update, an installed program and the updater's state over them.
class Updates : public ::testing::Test {
 protected:
  // The order of the members matters, as they are built from top to bottom: trust and server need
  // ca, program needs install, and archive needs new_program, which needs marks.
  testing::TestCa ca;
  testing::TrustFile trust{ca.ca_file()};
  HttpsStub server{ca};
  testing::MinisignKeys keys;
  TempDir install;
  std::filesystem::path program = install / "tovrel";
  TempDir marks;
  // The update is a program that leaves a mark when it runs; the installed one another.
  const std::string new_program = "#!/bin/sh\necho new > '" + (marks / "ran").string() + "'\n";
  std::string archive = zstd_frame(new_program);

  // The server answers on another thread than the test's, so what it serves is read and changed
  // under this lock.
  std::mutex mu;
  std::string manifest_text;         // guarded by mu
  std::string archive_served;        // guarded by mu
  std::function<void()> on_archive;  // guarded by mu; runs before the archive is answered

  std::shared_ptr<testing::RecordingHandle> app = std::make_shared<testing::RecordingHandle>();
  std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
  // This count and the restarts list are filled by the hooks made in state(), so a test sees that
  // a restart was asked for without one happening.
  int placements_saved = 0;
  std::vector<std::filesystem::path> restarts;

  // Tests with a table of cases call this again for each case. It puts back the old program, the
  // good update and the server's normal answers, which the case before may have replaced.
  void SetUp() override {
    write_file(program, "#!/bin/sh\necho old > '" + (marks / "ran").string() + "'\n");
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    publish("0.1.34", archive, keys.sign_release(archive, "0.1.34"));
    server.answer_with([this](const HttpsStub::Request& r) -> HttpsStub::Answer {
      std::function<void()> hook;
      HttpsStub::Answer a;
      {
        std::lock_guard lock(mu);
        if (r.path == "/latest.json") return {200, "application/json", manifest_text};
        if (r.path != "/tovrel.zst") return {404, "text/plain", "no"};
        // The hook is copied under the lock but run after it is released. A hook may block for a
        // long time, and publish or another request would otherwise wait on mu until it returned.
        hook = on_archive;
        a = {200, "application/octet-stream", archive_served};
      }
      if (hook) hook();
      return a;
    });
  }

  // Manifest and archive change under one lock, so no request is answered from a half-made change.
  // A test can pass an archive and a signature that do not belong together.
  void publish(const std::string& version, const std::string& served, const std::string& signature) {
    std::lock_guard lock(mu);
    manifest_text = manifest(version, server.url("/tovrel.zst"), signature);
    archive_served = served;
  }
  void publish_manifest(const std::string& text) {
    std::lock_guard lock(mu);
    manifest_text = text;
  }

  // Limits of a few seconds keep the case with a server that never answers short. A test that
  // holds back an answer has to let go within them.
  UpdateConfig config(const std::string& key) {
    return {.manifest_url = server.url("/latest.json"),
            .public_key = key,
            .target = program,
            .connect_limit = seconds(5),
            .manifest_limit = seconds(2),
            .download_limit = seconds(2)};
  }
  // A new state has no kept update and no earlier check, so the hourly throttle does not reach
  // from one case into the next. The app, the clock and the recorded hooks stay shared.
  std::shared_ptr<UpdaterState> state(const std::string& key) {
    ShellHooks hooks{.save_placement = [this] { ++placements_saved; },
                     .restart = [this](const std::filesystem::path& p) { restarts.push_back(p); }};
    return std::make_shared<UpdaterState>(config(key), app, clock, hooks);
  }
  std::shared_ptr<UpdaterState> state() { return state(keys.key_line()); }

  // Lists the states in the order the app was told of them, leaving out events of other names.
  // Repeats are kept, so a state sent twice would show.
  std::vector<std::string> states_sent() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app->events()) {
      if (name == "update") out.push_back(payload["state"].get<std::string>());
    }
    return out;
  }
  std::size_t archive_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/tovrel.zst";
    return n;
  }
};

// The status after a successful download: the state is back at idle, and the version in ready is
// what tells that an update waits.
UpdateStatus ready(const char* version) { return {version, UpdateState::kIdle, std::nullopt}; }

TEST_F(Updates, AnUpdateIsFoundDownloadedVerifiedInstalledAndRestarted) {
  struct Case {
    const char* name;
    bool legacy_signature;
    bool key_as_file;
  };
  // The first two cases differ in the kind of minisign signature, over a hash of the file or over
  // the file itself. The third gives the public key as the whole key file in base64 instead of its
  // key line.
  for (const Case& c : {Case{"prehashed", false, false}, Case{"legacy", true, false}, Case{"key_file", false, true}}) {
    SCOPED_TRACE(c.name);
    app->clear();
    restarts.clear();
    // The case before has installed the new program, so the old one must be put back for the "echo
    // old" check below to mean anything.
    SetUp();
    publish("0.1.34", archive, keys.sign_release(archive, "0.1.34", c.legacy_signature));
    const std::string key =
        c.key_as_file ? [&] {
          const std::string f = keys.public_file();
          // The length macro counts the ending zero byte, which sodium_bin2base64 writes as well.
          // Cutting at the first zero byte leaves the text alone.
          std::string out(sodium_base64_ENCODED_LEN(f.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
          sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(f.data()), f.size(),
                            sodium_base64_VARIANT_ORIGINAL);
          out.resize(out.find('\0'));
          return out;
        }()
                      : keys.key_line();
    auto st = state(key);
    testing::LogCapture log;

    EXPECT_EQ(check_update(*st), ready("0.1.34"));
    // The download is part of the check, not of the install: by the time the state is idle, the
    // bytes are kept and verified.
    EXPECT_EQ(states_sent(), (std::vector<std::string>{"checking", "downloading", "idle"}));
    EXPECT_EQ(app->events().back().second.dump(), R"({"ready":"0.1.34","state":"idle","message":null})");
    EXPECT_NE(log.text().find("[INFO] update 0.1.34 downloaded"), std::string::npos) << log.text();
    EXPECT_NE(read_file(program).find("echo old"), std::string::npos) << "nothing is installed before asked";

    ASSERT_TRUE(install_update(*st));
    EXPECT_EQ(placements_saved > 0, true);
    EXPECT_EQ(read_file(program), new_program);
    // The replaced file must keep its execute bits, or the restart could not run it.
    EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0], program);
    // What restarts is the new program.
    testing::ChildProcess restarted({restarts[0].string()}, {});
    EXPECT_EQ(restarted.wait(seconds(10)), 0);
    EXPECT_EQ(read_file(marks / "ran"), "new\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install.path()), {}), 1) << "no temporary file left";
  }
}

// Each of these ends the check in the state error, with nothing kept or replaced.
TEST_F(Updates, ABrokenUpdateEndsInTheErrorStateWithNothingReplaced) {
  // A second real key pair gives well-formed signatures, so the refusal is about whose key signed
  // and not about the form.
  testing::MinisignKeys other_keys;
  // This is a whole, valid zstd frame, so unpacking would succeed and the signature check alone
  // can refuse it.
  const std::string tampered = zstd_frame("#!/bin/sh\necho evil\n");
  // The version in a signed comment cannot be changed either.
  std::string altered_comment = keys.sign_release(archive, "0.1.34");
  // 22 is the length of the replaced text, "file:tovrel-0.1.34.zst". The signature over the
  // archive still matches; what breaks is the second signature, which covers the trusted comment.
  altered_comment.replace(altered_comment.find("file:tovrel-0.1.34.zst"), 22, "file:tovrel-0.1.35.zst");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  };
  // Each message is searched for as a part, since some go on with a reason. The truncated archive
  // is reported as a signature mismatch and not as a broken frame, because the signature is
  // checked before anything is unpacked.
  const Case cases[] = {
      {"bad_signature", [&] { publish("0.1.34", tampered, keys.sign_release(archive, "0.1.34")); },
       "the update's signature does not match its file"},
      {"wrong_key", [&] { publish("0.1.34", archive, other_keys.sign_release(archive, "0.1.34")); },
       "the update is signed with another key than this build's"},
      {"truncated_archive",
       [&] { publish("0.1.34", archive.substr(0, archive.size() / 2), keys.sign_release(archive, "0.1.34")); },
       "the update's signature does not match its file"},
      {"altered_trusted_comment", [&] { publish("0.1.34", archive, altered_comment); },
       "the update's trusted comment does not match its signature"},
      {"signature_not_minisign", [&] { publish("0.1.34", archive, "signed, trust me"); },
       "the update's signature is not a minisign signature"},
      {"manifest_not_json", [&] { publish_manifest("<html>maintenance</html>"); },
       "could not read the update manifest: "},
      {"version_not_a_version", [&] { publish_manifest(manifest("next", "x", "y")); },
       "could not read the update manifest: \"next\" is not a version number"},
      {"server_never_answers", [&] { server.stall(); }, "could not read the update manifest: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->clear();
    SetUp();
    c.arrange();
    auto st = state();
    testing::LogCapture log;
    const UpdateStatus s = check_update(*st);
    // Ends the stall of the last case. It is called for every case, as the loop does not know
    // which one stalled the server.
    server.release();
    EXPECT_EQ(s.state, UpdateState::kError);
    EXPECT_EQ(s.ready, std::nullopt);
    ASSERT_TRUE(s.message);
    EXPECT_NE(s.message->find(c.message), std::string::npos) << *s.message;
    EXPECT_EQ(states_sent().back(), "error");
    EXPECT_NE(log.text().find("[WARN] update check failed: " + *s.message), std::string::npos) << log.text();
    EXPECT_EQ(install_update(*st).error().message(), "No update is ready.");
    EXPECT_NE(read_file(program).find("echo old"), std::string::npos);
    EXPECT_TRUE(restarts.empty());
  }
}

// The kept bytes are checked again at install, and only those bytes are installed.
TEST_F(Updates, InstallingChecksTheBytesAgainAndReplacesNothingOnFailure) {
  // The updater is used directly here, because check_update would refuse such bytes and never keep
  // them for an install.
  auto updater = Updater::create(config(keys.key_line()));
  ASSERT_TRUE(updater);
  const UpdateRecord record{"0.1.34", server.url("/tovrel.zst"), keys.sign_release(archive, "0.1.34")};
  std::vector<unsigned char> bytes(archive.begin(), archive.end());
  // One flipped bit in the middle changes the content but not the length.
  bytes[bytes.size() / 2] ^= 1;
  auto r = updater->install(record, bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the update's signature does not match its file");
  EXPECT_NE(read_file(program).find("echo old"), std::string::npos);

  // A signed archive that is not a whole zstd frame is refused after the check.
  const std::string cut = archive.substr(0, archive.size() - 3);
  // The signature is made over the shortened bytes, so it matches and the failure comes from
  // unpacking. The url may be empty, as install works on the bytes it is handed.
  r = updater->install({"0.1.34", "", keys.sign_release(cut, "0.1.34")},
                       std::vector<unsigned char>(cut.begin(), cut.end()));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "the update could not be unpacked: the archive is cut short");
  EXPECT_NE(read_file(program).find("echo old"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install.path()), {}), 1);
}

// The manifest is not signed: an update is taken only under the version its signature names,
// and never older than the running one. Each is refused before anything is kept or written.
TEST_F(Updates, OnlyTheSignedVersionIsTakenAndNeverAnOlderOne) {
  const std::string older = "update refused: the server offers 0.0.1, older than the running " + std::string(kVersion);
  struct Case {
    const char* name;
    std::string version;    // in the manifest
    std::string signature;  // over the archive served
    UpdateState state;
    std::string message;  // the status's, and in the log
  };
  // Every signature here matches the archive; what varies is the version its trusted comment
  // names. Offering 99.0.0 over a comment for 0.0.1 is an error. Offering 0.0.1 over a comment for
  // 0.0.1 agrees but is older than the running program, so it ends as up to date.
  const Case cases[] = {
      {"offered_newer_than_signed", "99.0.0", keys.sign_release(archive, "0.0.1"), UpdateState::kError,
       "the update's signature is for version 0.0.1, not for the offered 99.0.0"},
      {"signed_for_another_newer_version", "0.1.34", keys.sign_release(archive, "0.1.35"), UpdateState::kError,
       "the update's signature is for version 0.1.35, not for the offered 0.1.34"},
      {"comment_names_no_file", "0.1.34", keys.sign(archive), UpdateState::kError,
       "the update's signature names no version (its trusted comment has no file:tovrel-VERSION.zst)"},
      {"comment_names_another_program", "0.1.34", keys.sign(archive, false, "timestamp:1\tfile:other-0.1.34.zst"),
       UpdateState::kError,
       "the update's signature names no version (its trusted comment has no file:tovrel-VERSION.zst)"},
      {"older_signed_version", "0.0.1", keys.sign_release(archive, "0.0.1"), UpdateState::kUpToDate, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->clear();
    SetUp();
    publish(c.version, archive, c.signature);
    auto st = state();
    testing::LogCapture log;
    const UpdateStatus s = check_update(*st);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.ready, std::nullopt);
    // An error puts the same text in the status and the log. The older version leaves the status
    // without a message and shows in the log alone.
    if (c.state == UpdateState::kError) {
      EXPECT_EQ(s.message, c.message);
      EXPECT_NE(log.text().find("[WARN] update check failed: " + c.message), std::string::npos) << log.text();
    } else {
      EXPECT_EQ(s.message, std::nullopt);
      EXPECT_NE(log.text().find("[WARN] " + older), std::string::npos) << log.text();
    }
    // A kept update is logged as downloaded, so the missing word shows that none was kept.
    EXPECT_EQ(log.text().find("downloaded"), std::string::npos) << log.text();
    EXPECT_EQ(install_update(*st).error().message(), "No update is ready.");
    EXPECT_NE(read_file(program).find("echo old"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install.path()), {}), 1) << "nothing was written";
    EXPECT_TRUE(restarts.empty());
  }
}

TEST_F(Updates, AFailedInstallDropsTheUpdateAndKeepsReady) {
  auto st = state();
  EXPECT_EQ(install_update(*st).error().message(), "No update is ready.");
  ASSERT_EQ(check_update(*st), ready("0.1.34"));
  // The update is already downloaded and its signature is good, so the install fails at replacing
  // the file. It must not create a program where none was.
  std::filesystem::remove(program);  // the installed program is gone
  auto r = install_update(*st);
  ASSERT_FALSE(r);
  EXPECT_NE(error_text(r.error()).find("cannot be replaced by this user"), std::string::npos) << error_text(r.error());
  EXPECT_FALSE(std::filesystem::exists(program));
  // The failed attempt used up the kept bytes, so a second install has nothing to work on, while
  // the status goes on naming 0.1.34 as ready.
  EXPECT_EQ(install_update(*st).error().message(), "No update is ready.");
  EXPECT_EQ(get_update_status(*st).ready, "0.1.34");
  EXPECT_TRUE(restarts.empty());
}

TEST_F(Updates, NoNewerVersionIsUpToDate) {
  // 0.1.9 is below the running version by number, though it would sort above it as text. 9.9.9 is
  // newer but has no entry for this platform, which counts as up to date and not as an error. The
  // placeholders "u" and "s" are not used, as no archive is requested.
  for (const std::string& text : {manifest("0.1.33", "u", "s"), manifest("0.1.9", "u", "s"),
                                  std::string(R"({"version":"9.9.9","platforms":{}})")}) {
    auto st = state();
    publish_manifest(text);
    EXPECT_EQ(check_update(*st), (UpdateStatus{std::nullopt, UpdateState::kUpToDate, std::nullopt})) << text;
  }
  EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(Updates, TheCheckIsThrottledToOneAnHourExceptAfterAnError) {
  auto st = state();
  publish_manifest(manifest("0.1.33", "u", "s"));
  ASSERT_EQ(check_update(*st).state, UpdateState::kUpToDate);
  // 59 minutes after the first check the answer comes from the state and the request count stays
  // at 1. Two more make 61, past the hour, and the server is asked again.
  clock->advance(minutes(59));
  ASSERT_EQ(check_update(*st).state, UpdateState::kUpToDate);
  EXPECT_EQ(server.request_count(), 1u);
  clock->advance(minutes(2));
  ASSERT_EQ(check_update(*st).state, UpdateState::kUpToDate);
  EXPECT_EQ(server.request_count(), 2u);

  publish_manifest("down for maintenance");
  // Two hours lift the throttle, so the broken manifest is really read. The clock then stands
  // still, yet the next check goes out as the fourth request: a failed check does not start the
  // hour.
  clock->advance(hours(2));
  ASSERT_EQ(check_update(*st).state, UpdateState::kError);
  publish_manifest(manifest("0.1.33", "u", "s"));
  EXPECT_EQ(check_update(*st).state, UpdateState::kUpToDate) << "an error is checked again at once";
  EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(Updates, AVersionAlreadyDownloadedIsNotFetchedAgain) {
  auto st = state();
  ASSERT_EQ(check_update(*st), ready("0.1.34"));
  // Past the hour the manifest is read again, so this is not the throttle answering. The offered
  // version is the one already kept, so the states go from checking straight to idle and the
  // archive count stays at 1.
  clock->advance(hours(2));
  app->clear();
  EXPECT_EQ(check_update(*st), ready("0.1.34"));
  EXPECT_EQ(states_sent(), (std::vector<std::string>{"checking", "idle"}));
  EXPECT_EQ(archive_requests(), 1u);
}

TEST_F(Updates, ACheckDuringADownloadAnswersAtOnce) {
  auto st = state();
  std::promise<void> downloading, finish;
  // The future is shared because std::function needs a callable that can be copied, and a plain
  // future cannot be.
  auto finished = finish.get_future().share();
  {
    std::lock_guard lock(mu);
    // Holding back the archive's answer keeps the background check in the downloading state for as
    // long as the test needs.
    on_archive = [&downloading, finished] {
      downloading.set_value();
      finished.wait();
    };
  }
  auto daily = std::async(std::launch::async, [&] { return run_update_check(*st); });
  downloading.get_future().wait();
  // The count is taken once the archive request has arrived, so any rise after it would come from
  // the second check.
  const std::size_t requests = server.request_count();
  EXPECT_EQ(check_update(*st).state, UpdateState::kDownloading);
  EXPECT_EQ(server.request_count(), requests);
  // The checks above are EXPECTs, which do not return on failure, so this line is reached and the
  // download is let go in any case.
  finish.set_value();
  EXPECT_EQ(daily.get(), ready("0.1.34"));
}

TEST_F(Updates, TheLoopChecksThirtySecondsAfterStartThenADayAfterEachCheck) {
  // The clock is replaced before state() hands it on. Three waits are let through and the fourth
  // ends the loop, which gives four recorded waits but three checks.
  clock = std::make_shared<testing::ManualClock>(system_clock::now(), /*waits_allowed=*/3);
  auto st = state();
  publish_manifest(manifest("0.1.33", "u", "s"));
  std::vector<steady_clock::time_point> checked;
  // This takes the place of the answers from SetUp. The manifest offers nothing newer, so no
  // archive is asked for and each request stands for one check.
  server.answer_with([&](const HttpsStub::Request&) -> HttpsStub::Answer {
    checked.push_back(clock->now());
    clock->advance(minutes(5));  // a slow check
    std::lock_guard lock(mu);
    return {200, "application/json", manifest_text};
  });
  const auto start = clock->now();
  // The loop runs on the test's own thread and returns when the clock allows no further wait. No
  // real time passes in the waits.
  update_check_loop(st, {});
  EXPECT_EQ(clock->waits(), (std::vector<milliseconds>{seconds(30), seconds(86400), seconds(86400), seconds(86400)}));
  ASSERT_EQ(checked.size(), 3u);
  EXPECT_EQ(checked[0] - start, seconds(30));
  // Each wait starts when the check before it ended.
  EXPECT_EQ(checked[1] - checked[0], minutes(5) + seconds(86400));
  EXPECT_EQ(checked[2] - checked[1], minutes(5) + seconds(86400));
}

TEST(UpdatesNotSetUp, TheStatusSaysSoAndNothingIsAsked) {
  auto app = std::make_shared<testing::RecordingHandle>();
  // An empty configuration is what makes updates not set up. The error status is there from the
  // start, before any check, and a check gives the same status back.
  UpdaterState st({}, app, std::make_shared<testing::ManualClock>(), {});
  const UpdateStatus off{std::nullopt, UpdateState::kError, "Updates are not set up in this build."};
  EXPECT_EQ(get_update_status(st), off);
  // A missing version is written as null and not left out, so the three keys are present here too.
  EXPECT_EQ(status_json(get_update_status(st)).dump(),
            R"({"ready":null,"state":"error","message":"Updates are not set up in this build."})");
  EXPECT_EQ(check_update(st), off);
  EXPECT_FALSE(updates_configured(st.config));
}

TEST(Versions, AreComparedByTheirThreeNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Numbers are compared as numbers: 0.1.9 is below 0.1.33 and 0.1.100 above 0.1.99, both the
  // other way round as text. An equal version is not newer.
  for (const Case& c :
       {Case{"0.1.34", "0.1.33", true}, Case{"0.1.33", "0.1.33", false}, Case{"0.1.9", "0.1.33", false},
        Case{"0.2.0", "0.1.33", true}, Case{"1.0.0", "0.99.99", true}, Case{"0.1.100", "0.1.99", true}}) {
    auto r = newer_version(c.a, c.b);
    ASSERT_TRUE(r) << c.a;
    EXPECT_EQ(*r, c.newer) << c.a << " " << c.b;
  }
  // EXPECT_FALSE looks at the Result itself here: the text must fail to be read, which differs
  // from the answer "not newer" above. Exactly three parts made of digits are accepted, without
  // prefix, suffix, sign or empty part.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "1.2.x", "1.2.3-beta", "1..3", "-1.2.3"}) {
    EXPECT_FALSE(newer_version(bad, "0.1.33")) << bad;
  }
}

TEST(ReleaseNotes, AreReadByHeadingsAndItems) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<ReleaseNote> want;
  };
  // An item belongs to the last heading that named a version. A "##" line without a word starts no
  // entry, so "b" still joins 1.0.0, and a "###" line neither starts nor ends one. Indented lines
  // are trimmed and joined to the item before them with one space. An entry is returned only if it
  // has items, but an item may be empty.
  const Case cases[] = {
      {"two_versions",
       "# Tovrel\nFor writers.\n## 0.1.2\n- Two\n* Three\n\n## 0.1.1\n- One\n",
       {{"0.1.2", {"Two", "Three"}}, {"0.1.1", {"One"}}}},
      {"item_before_the_first_heading_is_ignored", "- early\n## 1.0.0\n- late\n", {{"1.0.0", {"late"}}}},
      {"heading_without_items_is_dropped", "## 2.0.0\nsome text\n## 1.0.0\n- x\n", {{"1.0.0", {"x"}}}},
      {"indented_line_joins_the_last_item",
       "## 1.0.0\n- first\n   and more  \n\t**bold** too\n",
       {{"1.0.0", {"first and more **bold** too"}}}},
      {"indented_line_without_item_is_ignored", "## 1.0.0\n  lost\n- kept\n", {{"1.0.0", {"kept"}}}},
      {"third_level_heading_is_no_entry", "## 1.0.0\n### Details\n- a\n", {{"1.0.0", {"a"}}}},
      {"version_is_the_first_word", "##  1.0.0 (spring)\n- a\n", {{"1.0.0", {"a"}}}},
      {"empty_heading_keeps_the_entry", "## 1.0.0\n- a\n##   \n- b\n", {{"1.0.0", {"a", "b"}}}},
      {"carriage_returns_and_empty_item", "## 1.0.0\r\n- a\r\n- \r\n", {{"1.0.0", {"a", ""}}}},
      {"heading_not_in_first_column", " ## 1.0.0\n- a\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_release_notes(c.text), c.want) << c.name;
}

TEST(ReleaseNotes, TheCarriedNotesStartWithThisVersion) {
  const auto notes = carried_release_notes();
  ASSERT_FALSE(notes.empty());
  // The version is written out here and not taken from kVersion, so a new top entry in the notes
  // means changing this line as well.
  EXPECT_EQ(notes[0].version, "0.1.33");
  EXPECT_FALSE(notes[0].items.empty());
}

}  // namespace
}  // namespace tovrel::updater
