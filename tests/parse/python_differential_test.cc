// The parser against Python's email package over a generated corpus of a few hundred varied
// messages: decoded subjects, addresses and attachment names must agree. The corpus is the
// benchmarks' seeded generator; python_reference.py prints what Python reads, one JSON object
// a line. Messages the generator marks broken are compared with nothing (two parsers may
// rightly read broken mail differently) but must still parse to valid UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness/child_process.h"
#include "harness/temp_dir.h"
#include "lib/utf8.h"
#include "parse/message.h"

namespace tovrel::parse {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kPython = "/usr/bin/python3";
constexpr int kMessages = 400;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void run(std::vector<std::string> argv, const std::filesystem::path& output) {
  testing::ChildProcess child(std::move(argv), {}, output);
  const std::optional<int> rc = child.wait(120s);
  ASSERT_EQ(rc, std::optional<int>(0)) << read_file(output);
}

json addr_json(const std::vector<Addr>& list) {
  json out = json::array();
  for (const Addr& a : list) out.push_back({a.name, a.email});
  return out;
}

// The names of listed attachments that come from the message itself, not the fallback names
// the parser makes up for nameless parts.
json named_attachments(const ParsedMessage& m) {
  json out = json::array();
  for (const AttMeta& a : m.attachments) {
    if (a.name == "forwarded-message.eml" || a.name.starts_with("attachment-")) continue;
    out.push_back(a.name);
  }
  return out;
}

TEST(PythonDifferential, SubjectsAddressesAndAttachmentNamesAgree) {
  tovrel::testing::TempDir dir;
  const std::filesystem::path maildir = dir / "Maildir";
  run({kPython, TOVREL_SOURCE_DIR "/bench/corpus/make_maildir.py", maildir.string(), "--count",
       std::to_string(kMessages), "--seed", "20240501", "--broken-share", "0.1", "--attach-scale", "0.05"},
      dir / "generator.log");
  run({kPython, TOVREL_SOURCE_DIR "/tests/parse/python_reference.py", maildir.string()}, dir / "python.jsonl");
  if (HasFatalFailure()) return;

  std::ifstream lines(dir / "python.jsonl");
  int compared = 0, broken = 0, lines_read = 0;
  for (std::string line; std::getline(lines, line);) {
    ++lines_read;
    const json want = json::parse(line);
    const std::string file = want["file"];
    const std::string raw = read_file(maildir / "cur" / file);
    const auto got = parse_message(raw, ParseOptions{.fallback_date = 1});
    ASSERT_TRUE(got.has_value()) << file;
    if (raw.find("X-Corpus-Kind: clean") == std::string::npos) {
      ++broken;
      EXPECT_TRUE(utf8::is_valid(got->subject) && utf8::is_valid(got->from_name) && utf8::is_valid(got->text)) << file;
      continue;
    }
    ASSERT_FALSE(want.contains("error")) << file << ": Python could not read a clean message: " << want["error"];
    ++compared;
    EXPECT_EQ(got->subject, want["subject"].get<std::string>()) << file;
    EXPECT_EQ(json({got->from_name, got->from_email}), want["from"]) << file;
    EXPECT_EQ(addr_json(got->to), want["to"]) << file;
    EXPECT_EQ(addr_json(got->cc), want["cc"]) << file;
    EXPECT_EQ(named_attachments(*got), want["attachments"]) << file;
  }
  EXPECT_EQ(lines_read, kMessages);
  // The generator's mix: most messages are clean, and some broken ones are there.
  EXPECT_GT(compared, kMessages * 3 / 4);
  EXPECT_GT(broken, 0);
}

}  // namespace
}  // namespace tovrel::parse
