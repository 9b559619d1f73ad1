// The answers written as text (lib/json_writer.h and the *_text encoders) against the dump()
// of the trees they stand for, which the page has always read: first single values at the
// edges of the escapes, invalid UTF-8 and numbers, then shapes filled from a seeded generator
// of hostile text (quotes, backslashes, every control character, non-ASCII, broken UTF-8).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/json_shapes.h"
#include "lib/json_writer.h"

namespace tovrel::commands {
namespace {

using nlohmann::ordered_json;

// The bridge's own dump of a tree: compact, invalid UTF-8 replaced.
std::string dumped(const ordered_json& tree) {
  // The -1 asks for no line breaks or indentation and the false leaves non-ASCII characters raw.
  // The replace handler puts U+FFFD in place of broken bytes, where the default would throw.
  return tree.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Makes a failing input readable in the test log: bytes outside printable ASCII become hex, so a
// line feed shows as \x0a.
std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes)
    out += (c >= 0x20 && c < 0x7f) ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
  return out;
}

// Writes a single value at the top level, with no object or array around it. Finishing takes the
// writer as an rvalue, so it is used up afterwards.
template <class T>
std::string written(const T& v) {
  JsonWriter w;
  w.value(v);
  return std::move(w).finish().text;
}

TEST(JsonWriter, EachStringIsEscapedAsTheTreeEscapesIt) {
  // The expected text comes from the library's dump, not from this list. The last entry gives its
  // length of 10 because the zero byte inside would otherwise end the string after "nul".
  std::vector<std::string> cases = {
      "",
      "plain",
      "\"quoted\" and \\back\\slashed/",
      "</script><!--",
      "Café € 😀",
      "\xe2\x80\xa8 and \xe2\x80\xa9",  // line and paragraph separators stay raw
      "\x7f",
      "\x80",              // a lone continuation byte
      "ab\xc3",            // cut short at the end
      "\xc3(",             // cut short before ASCII
      "\xc0\xaf",          // overlong
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xff\xfe",
      "ok\xe2\x82 then more \xf0\x9f\x98",
      std::string("nul\0inside", 10),
  };
  // Adds each single byte, which covers the whole control range and, from 0x80 up, bytes that are
  // invalid on their own.
  for (int c = 0; c < 256; ++c) cases.push_back(std::string(1, static_cast<char>(c)));
  for (const std::string& s : cases) EXPECT_EQ(written(s), dumped(ordered_json(s))) << printable(s);
}

TEST(JsonWriter, NumbersBooleansNullAndTreesAreTheTreesOwn) {
  EXPECT_EQ(written(std::int64_t{0}), "0");
  EXPECT_EQ(written(std::int64_t{-1}), "-1");
  EXPECT_EQ(written(std::int64_t{INT64_MIN}), dumped(ordered_json(std::int64_t{INT64_MIN})));
  EXPECT_EQ(written(std::int64_t{INT64_MAX}), dumped(ordered_json(std::int64_t{INT64_MAX})));
  // Written out as a literal: a writer that took the value as signed would print -1.
  EXPECT_EQ(written(std::uint64_t{UINT64_MAX}), "18446744073709551615");
  EXPECT_EQ(written(0), "0");
  EXPECT_EQ(written(true), "true");
  EXPECT_EQ(written(false), "false");
  EXPECT_EQ(written(nullptr), "null");
  // The key "b" stands before "a" to show that insertion order is kept, and the last key is a
  // control character because keys need the same escaping as values.
  const ordered_json tree = {{"b", {1, "x\n", nullptr}}, {"a", ordered_json::object()}, {"\x01", 2.5}};
  EXPECT_EQ(written(tree), dumped(tree));
}

TEST(JsonWriter, SeparatesMembersAndElementsAtEveryDepth) {
  JsonWriter w;
  w.begin_object();
  w.key("a").begin_array().end_array();
  // Covers the places where a comma is easily lost or doubled: after an empty object, after a
  // number, before a nested array, and none before the first element of each level.
  w.key("b").begin_array().begin_object().end_object().value(1).begin_array().value("x").end_array().end_array();
  w.key("c").begin_object().key("d").value(nullptr).end_object();
  w.key("e\"").value(false);
  w.end_object();
  EXPECT_EQ(std::move(w).finish().text, R"({"a":[],"b":[{},1,["x"]],"c":{"d":null},"e\"":false})");
}

// Text of the kinds mail brings, broken ones included.
class Hostile {
 public:
  // A fixed seed repeats the same sequence on each run with the same standard library, so a
  // failing round can be reproduced.
  explicit Hostile(unsigned seed) : rng_(seed) {}

  // Joins up to max_pieces random pieces, possibly none, so empty strings occur too. Pieces can
  // also combine: \xc3 followed by \x80 makes one valid character, while either alone is broken,
  // so the writer has to judge sequences and not single bytes.
  std::string text(int max_pieces = 12) {
    static const char* const kPieces[] = {
        "a",    "Mail", " ",        "\"",       "\\",           "/",    "\\u0041", "\t", "\n", "\r",           "\b",
        "\f",   "\x01", "\x1f",     "\x7f",     "\0",           "é",    "€",       "😀",  "漢", "\xe2\x80\xa8", "<b>",
        "\x80", "\xc3", "\xe2\x82", "\xf0\x9f", "\xed\xa0\x80", "\xff", "&AOk-",   "%",  "'"};
    std::string out;
    const int n = pick(0, max_pieces);
    for (int i = 0; i < n; ++i) {
      const char* piece = kPieces[pick(0, std::size(kPieces) - 1)];
      // As a C string the zero piece looks empty and would add nothing, so it is recognised by its
      // first byte and added as a string of length one.
      out += piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    return out;
  }
  // Picks evenly between small numbers around zero, the four lowest values, the four highest and
  // the wide range. Uniform random values alone would practically never hit the edges.
  std::int64_t number() {
    switch (pick(0, 3)) {
      case 0:
        return pick(-5, 5);
      case 1:
        return INT64_MIN + pick(0, 3);
      case 2:
        return INT64_MAX - pick(0, 3);
      default:
        // The default distribution runs from 0 to the maximum, so negative numbers come from the
        // first two cases.
        return std::uniform_int_distribution<std::int64_t>()(rng_);
    }
  }
  std::uint64_t count() { return pick(0, 1) ? UINT64_MAX - pick(0, 3) : pick(0, 100000); }
  bool flag() { return pick(0, 1) == 1; }
  // Both ends are included, which is why an index into an array needs its size minus one.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  convs::ConvSummary row() {
    // Filled by position, so a field added or moved in the struct has to be followed here. Braces
    // evaluate from left to right, which keeps the sequence drawn from the seed well defined.
    convs::ConvSummary r{text(), number(), text(), text(), text(), text(40), number(), number(),
                         flag(), flag(),   flag(), text(), text(), text(),   flag()};
    for (int i = pick(0, 3); i > 0; --i) r.labels.push_back({text(), text()});
    return r;
  }
  std::vector<Addr> addrs() {
    std::vector<Addr> out;
    for (int i = pick(0, 3); i > 0; --i) out.push_back({text(), text()});
    return out;
  }
  convs::ThreadMessage message() {
    convs::ThreadMessage m;
    m.id = number();
    m.message_id = text();
    m.from_name = text();
    m.from_email = text();
    m.to = addrs();
    m.cc = addrs();
    m.date = number();
    m.text = text(200);
    // Unset in about half of the messages. The text can itself be empty, so null and "" both
    // occur.
    if (flag()) m.html = text(200);
    m.rich = flag();
    for (int i = pick(0, 3); i > 0; --i) m.attachments.push_back({count(), text(), count(), text()});
    m.is_self = flag();
    m.pending = text();
    m.outbox = number();
    m.partial = flag();
    m.inline_parts = flag();
    return m;
  }

 private:
  std::mt19937 rng_;
};

// Rounds for each shape test; a failure prints its round number, which with the fixed seed
// identifies the input.
constexpr int kRounds = 300;

TEST(JsonText, TheConversationListIsTheTreesDump) {
  Hostile gen(1);
  for (int round = 0; round < kRounds; ++round) {
    convs::ConvList list{gen.flag(), {}, gen.number(), gen.flag()};
    // The count is drawn once, as the loop's start value, and can be 0, so empty lists are
    // compared as well.
    for (int i = gen.pick(0, 8); i > 0; --i) list.convs.push_back(gen.row());
    EXPECT_EQ(conv_list_text(list).text, dumped(conv_list_json(list))) << "round " << round;
  }
}

TEST(JsonText, TheThreadIsTheTreesDump) {
  Hostile gen(2);
  for (int round = 0; round < kRounds; ++round) {
    convs::ThreadView v{gen.text(), gen.number(), gen.text(), gen.text(), gen.text(), gen.flag(), gen.flag(), {}, {}};
    for (int i = gen.pick(0, 4); i > 0; --i) v.messages.push_back(gen.message());
    // Left unset in about half of the rounds, so both the null and the array form are compared.
    if (gen.flag()) v.draft = std::pair<std::int64_t, std::string>{gen.number(), gen.text()};
    EXPECT_EQ(thread_view_text(v).text, dumped(thread_view_json(v))) << "round " << round;
  }
}

TEST(JsonText, TheCountsAndTheFoldersAreTheTreesDump) {
  Hostile gen(3);
  for (int round = 0; round < kRounds; ++round) {
    convs::ViewCounts c{gen.number(), gen.number(), gen.number(), gen.number(), gen.number(), {}};
    // Keys can repeat, since small numbers are drawn often; the later value then replaces the
    // earlier one and the map has fewer entries than the loop has turns.
    for (int i = gen.pick(0, 4); i > 0; --i) c.unread[gen.number()] = gen.number();
    EXPECT_EQ(view_counts_text(c).text, dumped(view_counts_json(c))) << "round " << round;

    std::vector<convs::FolderEntry> folders;
    for (int i = gen.pick(0, 6); i > 0; --i) folders.push_back({gen.text(), gen.text(), gen.count(), gen.number()});
    EXPECT_EQ(folder_list_text(folders).text, dumped(folder_list_json(folders))) << "round " << round;
  }
}

}  // namespace
}  // namespace tovrel::commands
