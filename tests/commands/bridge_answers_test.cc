// The page reads every answer of the bridge as text, so the exact bytes are part of the
// contract: key order, number forms, escapes, null against missing. This test calls each
// reading command through the dispatcher over a store filled by the real sync (read_store.h)
// and compares the answers with a recorded copy, bytes and all.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "app/dispatch.h"
#include "convs/read_store.h"
#include "harness/temp_dir.h"
#include "platform/shell.h"

namespace tovrel {
namespace {

using namespace std::chrono_literals;

class Reply final : public platform::CommandReply {
 public:
  void resolve(std::string json_text) override { set("ok " + json_text); }
  void reject(std::string error_text) override { set("err " + error_text); }
  std::string wait() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 20s, [&] { return done_; })) return "no answer";
    return answer_;
  }

 private:
  void set(std::string a) {
    {
      std::lock_guard lock(mu_);
      if (done_) return;
      answer_ = std::move(a);
      done_ = true;
    }
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string answer_;
};

// The recorded answers: a line "> command args" and the answer on the next line.
std::string recorded() {
  std::ifstream in(TOVREL_BRIDGE_ANSWERS);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BridgeAnswers, EveryReadingCommandAnswersTheRecordedBytes) {
  testing::TempDir dir;
  testing::ReadStore store{dir.path()};
  ASSERT_TRUE(store.ok());
  const ShellState shell{.app = store.shared_state()};

  const std::vector<std::string> convs = {
      store.conv("Plan"),        store.conv("Starred report"), store.conv("Snoozed"), store.conv("Reply first"),
      store.conv("Café folder"), store.conv("Home one"),       store.conv("Deleted"), store.conv("Sent only")};
  std::vector<std::pair<std::string, std::string>> calls = {
      {"get_accounts", "{}"},
      {"get_counts", "{}"},
      {"get_counts", R"({"account":1})"},
      {"get_counts", R"({"account":2})"},
      {"get_folders", R"({"account":1})"},
      {"get_folders", R"({"account":2})"},
      {"get_folders", R"({"account":9})"},
      {"get_status", "{}"},
      {"get_prefs", "{}"},
      {"get_draft", R"({"id":1})"},
      {"get_draft", R"({"id":3})"},
      {"get_draft", R"({"id":4})"},
      {"get_draft", R"({"id":99})"},
      {"get_outbox", R"({"id":1})"},
      {"get_outbox", R"({"id":3})"},
      {"get_outbox", R"({"id":99})"},
      {"list_templates", "{}"},
      {"suggest_contacts", R"({"q":""})"},
      {"suggest_contacts", R"({"q":"b"})"},
      {"suggest_contacts", R"({"q":"car"})"},
      {"oauth_available", "{}"},
      {"get_thread", R"({"conv":"9:none"})"},
      {"get_thread", R"({"conv":"bad"})"},
      {"file_info", R"({"paths":["/nonexistent/file"]})"},
  };
  for (const char* view : {"inbox", "snoozed", "done", "drafts", "sent", "spam", "trash", "pinned", "f:1:Work",
                           "f:1:INBOX/Projects", "elsewhere"}) {
    calls.push_back({"list_conversations", fmt::format(R"({{"view":"{}","query":""}})", view)});
  }
  calls.push_back({"list_conversations", R"({"view":"inbox","account":2,"query":"","limit":1})"});
  calls.push_back({"list_conversations", R"({"view":"done","query":"","limit":1})"});
  calls.push_back({"list_conversations", R"({"view":"inbox","query":"plan"})"});
  calls.push_back({"list_conversations", R"({"view":"inbox","query":"from:% has:attachment"})"});
  for (const std::string& conv : convs) {
    calls.push_back({"get_thread", fmt::format(R"({{"conv":"{}"}})", conv)});
    calls.push_back({"forward_attachments", fmt::format(R"({{"conv":"{}"}})", conv)});
  }

  // The server's port is chosen at run time.
  const std::regex port(R"("imapPort":\d+)");
  std::string got;
  for (const auto& [command, args] : calls) {
    auto reply = std::make_shared<Reply>();
    std::string answer = invoke_dispatch(shell, command, args, reply) ? reply->wait() : "not handled";
    answer = std::regex_replace(answer, port, R"("imapPort":0)");
    got += "> " + command + " " + args + "\n" + answer + "\n";
  }
  store.state().engines.stop_all();

  const std::string want = recorded();
  EXPECT_FALSE(want.empty()) << "no recorded answers at " << TOVREL_BRIDGE_ANSWERS;
  // Line by line, so a difference names its call.
  std::istringstream got_lines(got), want_lines(want);
  std::string g, w, call;
  while (std::getline(want_lines, w)) {
    if (!std::getline(got_lines, g)) g = "(nothing)";
    if (w.starts_with("> ")) call = w;
    EXPECT_EQ(g, w) << call;
  }
  EXPECT_FALSE(std::getline(got_lines, g)) << "more answers than recorded: " << g;
  if (::testing::Test::HasFailure()) std::cout << "answers now:\n" << got;
}

}  // namespace
}  // namespace tovrel
