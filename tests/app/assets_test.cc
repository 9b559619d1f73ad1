/*
 * Compares the interface files built into the program with the same files in the build folder,
 * which serves as the reference. The tests follow a request through its layers: the hash table
 * that finds a key, the exact lookup of its bytes, and the serving step that cleans up a request,
 * falls back to the page and attaches the content security policy. The policy is rebuilt here from
 * the served scripts, so a changed script needs no edit in this file, while a file added to or
 * removed from the folder does.
 */
#include "app/assets.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/asset_table.h"

namespace tovrel::assets {
namespace {

namespace fs = std::filesystem;

// Key -> bytes of every visible file of the built interface (the build folder's ui-dist).
std::map<std::string, std::string> files_on_disk() {
  const fs::path dir = TOVREL_UI_DIR;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    // Hidden names are left out, and a hidden directory is not entered either; without the call
    // its visible files would still be listed.
    if (it->path().filename().string().starts_with('.')) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    // The key is the path below the folder with forward slashes and a leading one, so icons/a.svg
    // becomes /icons/a.svg. The map keeps the keys in byte order, which the list comparisons below
    // rely on.
    files["/" + it->path().lexically_relative(dir).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Builds the source expression a policy uses for a script, single quotes included. The 32 digest
// bytes become 44 base64 characters plus a closing zero, which fit the 64-byte buffer; the
// returned length leaves out the zero.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// "a; b c" -> {"a" -> "", "b" -> "c"}, failing on a directive named twice.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  // The bound includes the size itself, so a policy ending in a separator yields one more, empty
  // directive that the comparison will notice. For "a; b c" the pieces start at 0 and 3, and the
  // next start, 8, ends the loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    const std::string d = policy.substr(start, end - start);
    const std::size_t space = d.find(' ');
    const std::string name = d.substr(0, space);
    EXPECT_TRUE(out.emplace(name, space == std::string::npos ? "" : d.substr(space + 1)).second) << name;
    start = end + 2;
  }
  return out;
}

struct ServeCase {
  const char* name;
  std::string_view request;
  std::string_view key;
  std::string_view content_type;
};
// Queries, fragments and a missing or trailing slash do not change which file is found. A name
// still unknown after that gets the page instead of nothing, and since keys are case-sensitive,
// /BOOT.JS does too.
const ServeCase kServe[] = {
    {"root", "/", "/index.html", "text/html"},
    {"empty", "", "/index.html", "text/html"},
    {"page", "/index.html", "/index.html", "text/html"},
    {"query_on_root", "/?account=2", "/index.html", "text/html"},
    {"script_with_query_and_fragment", "/boot.js?v=3#x", "/boot.js", "text/javascript"},
    {"fragment_holding_a_question_mark", "/style.css#a?b", "/style.css", "text/css"},
    {"without_leading_slash", "boot.js", "/boot.js", "text/javascript"},
    {"trailing_slash", "/style.css/", "/style.css", "text/css"},
    {"html_extension_fallback", "/index", "/index.html", "text/html"},
    {"unknown_name_answers_the_page", "/nothing/here", "/index.html", "text/html"},
    {"wrong_case_answers_the_page", "/BOOT.JS", "/index.html", "text/html"},
};

// GoogleTest finds this by argument-dependent lookup and prints the request in its messages
// instead of the raw bytes of the struct.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }

class Serve : public testing::TestWithParam<ServeCase> {};

TEST_P(Serve, AnswersTheExpectedFile) {
  const ServeCase& c = GetParam();
  std::optional<ServedAsset> got = serve(c.request);
  ASSERT_TRUE(got) << c.request;
  EXPECT_EQ(got->key, c.key) << c.request;
  EXPECT_EQ(got->content_type, c.content_type) << c.request;
  // A key missing from the folder makes at() throw, which fails the test.
  EXPECT_EQ(got->body, files_on_disk().at(std::string(c.key))) << c.request;
  // Only the HTML answers among these cases carry the policy; scripts and styles come without one.
  if (c.content_type == "text/html") {
    EXPECT_EQ(got->csp, content_security_policy()) << c.request;
  } else {
    EXPECT_FALSE(got->csp) << c.request;
  }
}

INSTANTIATE_TEST_SUITE_P(Assets, Serve, testing::ValuesIn(kServe),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContentSecurityPolicy, PinsEveryScriptByTheHashOfItsServedBytes) {
  std::vector<std::string> want_hashes;
  for (const auto& [key, bytes] : files_on_disk()) {
    if (!key.ends_with(".js")) continue;
    std::optional<ServedAsset> served = serve(key);
    ASSERT_TRUE(served) << key;
    // The hash is taken from the served body, because the browser hashes what it receives: a
    // policy made from other bytes would block the script.
    want_hashes.push_back(sha256_source(served->body));
  }
  // With no scripts found, two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(want_hashes.empty());
  // Compared as lists, so the order counts too: byte order of the script keys.
  EXPECT_EQ(script_hashes(), want_hashes);

  std::string script_src = "'self'";
  for (const std::string& h : want_hashes) script_src += " " + h;
  const std::map<std::string, std::string> want = {
      {"default-src", "'self'"},
      {"connect-src", "ipc:"},
      {"font-src", "'self' data:"},
      {"frame-src", "'self' about: data:"},
      {"img-src", "'self' data: blob: https: http:"},
      {"script-src", script_src},
      // Anything added here would switch off 'unsafe-inline'.
      {"style-src", "'self' 'unsafe-inline'"},
  };
  // Comparing whole maps makes an extra, missing or changed directive fail, while the order of the
  // directives does not matter.
  EXPECT_EQ(directives(content_security_policy()), want);
}

TEST(AssetBytes, EveryFileOfTheFolderIsInTheTableWithItsBytes) {
  const std::map<std::string, std::string> disk = files_on_disk();
  std::vector<std::string> table_keys;
  for (const table::Entry& e : table::kEntries) table_keys.emplace_back(e.key);
  std::vector<std::string> disk_keys;
  for (const auto& [key, bytes] : disk) disk_keys.push_back(key);
  EXPECT_EQ(table_keys, disk_keys);  // both in byte order of the keys
  // The five files of the page and nothing of the tools that build them.
  EXPECT_EQ(disk_keys,
            (std::vector<std::string>{"/LICENSE-lucide.txt", "/app.js", "/boot.js", "/index.html", "/style.css"}));

  for (const auto& [key, bytes] : disk) {
    std::optional<std::string> got = asset_bytes(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, bytes) << key;
  }
}

// This lookup takes exact keys only. The fallbacks belong to serve(), which answers /index with
// the page while the lookup here finds nothing.
TEST(AssetBytes, UnknownKeysAnswerNone) {
  const std::string_view kUnknown[] = {
      "", "/", "index.html", "/index", "/INDEX.HTML", "/boot.js?v=3", "//boot.js", "/nothing/here",
  };
  for (std::string_view key : kUnknown) EXPECT_FALSE(asset_bytes(key)) << key;
}

TEST(AssetTable, EveryKeyOwnsTheSlotItsHashPicks) {
  const std::size_t n = table::kEntries.size();
  // At least twice as many slots as keys, rounded up to a power of two and never below 8: five
  // entries give 10, hence 16 slots.
  EXPECT_EQ(table::kSlots.size(), std::max<std::size_t>(8, std::bit_ceil(2 * n)));
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view key = table::kEntries[i].key;
    EXPECT_EQ(table::kSlots[table::slot_of(key, table::kSeed, table::kSlots.size())], static_cast<std::int32_t>(i))
        << key;
  }
  // Each entry was found in its own slot above, so if the remaining slots all hold -1, no index is
  // stored twice or left over.
  EXPECT_EQ(std::count(table::kSlots.begin(), table::kSlots.end(), -1),
            static_cast<std::ptrdiff_t>(table::kSlots.size() - n));
}

// The seed search on key sets that the ui folder may grow into. Up to some dozens of keys the
// table keeps its smallest size; a set too large for that still gets a table, a bigger one.
TEST(PerfectHash, GivesEveryKeyASlotOfItsOwn) {
  // Four keys just fit the minimum of 8 slots, five need 10 and get 16, and 40 need 80 and get
  // 128. For 300 keys the size may be 1024 or a larger power of two.
  const struct {
    std::size_t keys;
    std::size_t want_slots;  // 0: any power of two of at least twice the keys
  } kCases[] = {{0, 8}, {1, 8}, {4, 8}, {5, 16}, {40, 128}, {300, 0}};
  for (const auto& c : kCases) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < c.keys; ++i) {
      // The number i is part of each key, which keeps them distinct: 0 gives /icons/0.svg and 8
      // gives /part1/f8.js.
      keys.push_back(i % 3 == 0 ? "/icons/" + std::to_string(i) + ".svg"
                                : "/part" + std::to_string(i / 7) + "/f" + std::to_string(i) + ".js");
    }
    std::optional<table::PerfectHash> ph = table::find_perfect_hash(keys);
    ASSERT_TRUE(ph) << c.keys << " keys";
    const std::size_t size = ph->slots.size();
    if (c.want_slots != 0) {
      EXPECT_EQ(size, c.want_slots) << c.keys << " keys";
    } else {
      EXPECT_TRUE(std::has_single_bit(size) && size >= 2 * c.keys) << size;
    }
    for (std::size_t i = 0; i < c.keys; ++i) {
      EXPECT_EQ(ph->slots[table::slot_of(keys[i], ph->seed, size)], static_cast<std::int32_t>(i)) << keys[i];
    }
    EXPECT_EQ(std::count(ph->slots.begin(), ph->slots.end(), -1), static_cast<std::ptrdiff_t>(size - c.keys))
        << c.keys << " keys";
  }
}

// Equal keys pick the same slot under any seed, so no search can separate them and the answer has
// to be none.
TEST(PerfectHash, RefusesRepeatedKeys) {
  const std::vector<std::string> keys = {"/a.js", "/b.js", "/a.js"};
  EXPECT_FALSE(table::find_perfect_hash(keys));
}

}  // namespace
}  // namespace tovrel::assets
