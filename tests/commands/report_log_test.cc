/*
 * Checks the log report from its parts up to the written file. mask_addresses runs over a case
 * table, report_tail over texts longer than the limit or exactly at it, and report_log_in over two
 * temporary folders, one holding the logs and one receiving the report. The answer of
 * report_log_in has two levels: an error, or an optional that is empty when there is nothing to
 * report.
 */
#include "commands/report_log.h"

#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace tovrel::commands {
namespace {

using tovrel::testing::read_file;
using tovrel::testing::TempDir;
using tovrel::testing::write_file;

// name becomes part of the test's name, so it must be unique in the table and hold only letters,
// digits and underscores.
struct MaskCase {
  const char* name;
  std::string in;
  std::string want;
};

const MaskCase kMask[] = {
    {"dotted_local_part_and_two_dot_domain", "sent to [first.last-x+tag@mail.example.co.uk] ok\n",
     "sent to [<address>] ok\n"},
    {"domain_without_dot_stays", "login user@localhost failed", "login user@localhost failed"},
    {"at_sign_without_local_part_stays", "meet @ noon, @home.now", "meet @ noon, @home.now"},
    {"accented_letters_are_address_characters", "from josé@exämple.de.", "from <address>"},
    {"two_addresses_on_one_line", "a@b.cc c@d.ee", "<address> <address>"},
    {"line_breaks_and_carriage_returns_kept", "x a@b.c\r\ny\n", "x <address>\r\ny\n"},
    {"address_chain_is_masked_once", "a@b.c@d.e", "<address>@d.e"},
    {"non_ascii_digits_count", "١٢@example.org", "<address>"},
};

class MaskAddresses : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskAddresses, Masks) { EXPECT_EQ(mask_addresses(GetParam().in), GetParam().want) << GetParam().in; }

INSTANTIATE_TEST_SUITE_P(Report, MaskAddresses, ::testing::ValuesIn(kMask),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportTail, KeepsShortTextWholeAndCutsLongTextAtALineStart) {
  const std::string exact(kReportBytes, 'x');
  EXPECT_EQ(report_tail(exact), exact);

  // 500,000 bytes of 100-byte lines: the report starts after the first line feed at or
  // after byte 100,000.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  const std::string tail = report_tail(text);
  // Line feeds sit at bytes 99, 199 and so on, so the first one from byte 100,000 on is at
  // 100,099. The tail starts at 100,100 and is 399,900 bytes long.
  const std::size_t cut = text.find('\n', text.size() - kReportBytes) + 1;
  EXPECT_EQ(tail, text.substr(cut));
  EXPECT_LE(tail.size(), kReportBytes);
}

TEST(ReportTail, WithoutLineFeedStartsAtACharacterBoundary) {
  std::string text = "é";  // two bytes
  // 200,001 characters of two bytes make 400,002 bytes, just over the limit, with no line feed to
  // cut at.
  for (int i = 0; i < 200'000; ++i) text += "é";
  const std::string tail = report_tail(text);
  EXPECT_LE(tail.size(), kReportBytes);
  EXPECT_EQ(static_cast<unsigned char>(tail[0]), 0xC3u);  // a whole character first
}

TEST(ReportLog, MissingOrBlankLogsGiveNothing) {
  TempDir data, local;
  auto none = report_log_in(data.path(), local.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // A log of nothing but blanks and line feeds counts as no log, and the report folder must not be
  // made for it.
  write_file(data / "tovrel.log", "\n  \n\t\n");
  auto blank = report_log_in(data.path(), local.path());
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->has_value());
  EXPECT_FALSE(std::filesystem::exists(local / "report"));
}

TEST(ReportLog, JoinsOldAndCurrentMasksAndWritesTheReport) {
  TempDir data, local;
  write_file(data / "tovrel.old.log", "old line bob@example.org\n");
  // The byte 0xff cannot occur in UTF-8. The report holds U+FFFD in its place, which is the three
  // bytes ef bf bd.
  write_file(data / "tovrel.log", std::string("new line \xff\n"));
  auto r = report_log_in(data.path(), local.path());
  ASSERT_TRUE(r) << error_text(r.error());
  ASSERT_TRUE(r->has_value());
  const auto file = local / "report/tovrel-log.txt";
  EXPECT_EQ(read_file(file), "old line <address>\nnew line \xef\xbf\xbd\n");
  EXPECT_EQ((*r)->path, file.string());
  EXPECT_EQ((*r)->name, "tovrel-log.txt");
  // The size is that of the written file, after masking and replacement, not that of the logs.
  EXPECT_EQ((*r)->size, read_file(file).size());
  nlohmann::json j = **r;
  EXPECT_EQ(j.dump(),
            nlohmann::json({{"path", file.string()}, {"name", "tovrel-log.txt"}, {"size", (*r)->size}}).dump());
}

TEST(ReportLog, AReportFolderThatCannotBeMadeIsAnError) {
  TempDir data, local;
  write_file(data / "tovrel.log", "line\n");
  // A plain file takes the name the folder needs, so the folder cannot be created.
  write_file(local / "report", "a file in the way");
  auto r = report_log_in(data.path(), local.path());
  ASSERT_FALSE(r);
  EXPECT_FALSE(error_text(r.error()).empty());
}

}  // namespace
}  // namespace tovrel::commands
