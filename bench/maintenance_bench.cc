// Store maintenance figures, run on demand:
//   - compress_bodies on 20,000 typical plain messages: throughput in MB/s of body bytes and
//     the compression ratio;
//   - free_space on a store of 100,000 messages (half of them still plain).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "commands/free_space.h"
#include "db/handle.h"
#include "db/maintenance.h"
#include "db/migrations.h"

using namespace tovrel;
using Clock = std::chrono::steady_clock;

namespace {

// Times two maintenance operations on stores it fills itself with random mail-like bodies. Each
// measurement has its own block and its own database in one temporary directory: open the writer,
// prepare the schema, add the account the messages refer to, fill, and only then start the clock.
// The fill's running byte count is the plain size that the compression speed and ratio are worked
// out from.
const char* kWords[] = {
    "the",      "meeting", "project",   "please", "find",   "attached", "report",   "thanks",   "regards",  "we",
    "will",     "review",  "next",      "week",   "budget", "invoice",  "order",    "delivery", "schedule", "update",
    "customer", "team",    "question",  "about",  "could",  "you",      "send",     "me",       "latest",   "version",
    "tomorrow", "morning", "afternoon", "call",   "agenda", "minutes",  "draft",    "final",    "approved", "changes",
    "document", "shared",  "folder",    "link",   "access", "account",  "password", "reset",    "support",  "ticket",
};

// 6 to 19 words, so s[0] below always exists. Taking the remainder of rng() directly, not a
// distribution, gives the same text with every standard library.
std::string sentence(std::mt19937& rng) {
  std::string s;
  const int n = 6 + static_cast<int>(rng() % 14);
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % std::size(kWords)];
  }
  s[0] = static_cast<char>(std::toupper(s[0]));
  return s + ". ";
}

// A text body of a few paragraphs and, for most messages, an HTML body with the usual markup
// of a mail program: styles, a table-based signature, now and then a small inline image.
void typical_bodies(std::mt19937& rng, std::string& text, std::string& html, bool& has_html) {
  text.clear();
  html =
      "<html><head><style>body{font-family:Arial,sans-serif;font-size:14px;color:#222}"
      "p{margin:0 0 12px}</style></head><body>";
  const int paragraphs = 2 + static_cast<int>(rng() % 6);
  for (int p = 0; p < paragraphs; ++p) {
    std::string para;
    // The number of sentences, 2 to 6, is drawn once before the loop.
    for (int s = 0, n = 2 + static_cast<int>(rng() % 5); s < n; ++s) para += sentence(rng);
    text += para + "\n\n";
    html += "<p style=\"margin:0 0 12px\">" + para + "</p>";
  }
  text += "-- \nJane Doe\nExample Corp\n";
  html +=
      "<table cellpadding=\"0\" cellspacing=\"0\"><tr><td style=\"padding-right:8px\"><b>Jane Doe</b>"
      "<br>Example Corp</td></tr></table>";
  // One body in ten gets 3,000 equal characters, which compress to almost nothing and so raise the
  // ratio a little.
  if (rng() % 10 == 0) html += "<img src=\"data:image/png;base64," + std::string(3000, 'Q') + "\">";
  html += "</body></html>";
  // Four in five have HTML. `html` is filled in either case, so the caller has to go by the flag.
  has_html = rng() % 5 != 0;
}

// Adds messages `first` to `first + count - 1` in one transaction. `body_bytes` is added to, not
// reset, and a failed insert ends the process.
void fill(db::Connection& conn, int first, int count, unsigned seed, std::size_t& body_bytes) {
  std::mt19937 rng(seed);
  auto st = conn.prepare(
                    "INSERT INTO messages(account_id, folder, role, uid, message_id, thread_id, date, body_text, "
                    "body_html) VALUES(1, 'INBOX', 'inbox', ?1, ?2, ?3, ?4, ?5, ?6)")
                .value();
  std::string text, html;
  bool has_html = false;
  (void)conn.exec("BEGIN");
  for (int i = first; i < first + count; ++i) {
    typical_bodies(rng, text, html, has_html);
    // HTML counts only when it is stored, or the ratio would include bytes the store never had.
    body_bytes += text.size() + (has_html ? html.size() : 0);
    // Three messages share a thread and the dates are a minute apart: i = 4 gives uid 5, m4, t1
    // and 1,600,000,240. The sum is int arithmetic and stays in range up to about nine million
    // messages.
    st.bind(1, i + 1).bind(2, fmt::format("m{}", i)).bind(3, fmt::format("t{}", i / 3)).bind(4, 1'600'000'000 + i * 60);
    st.bind(5, text);
    // SQLite keeps bindings from one run to the next, so a message without HTML must bind NULL, or
    // it would get the previous one's.
    if (has_html)
      st.bind(6, html);
    else
      st.bind_null(6);
    if (auto r = st.run(); !r) {
      std::fprintf(stderr, "insert: %s\n", error_text(r.error()).c_str());
      std::exit(1);
    }
  }
  (void)conn.exec("COMMIT");
}

// SUM over nothing but NULLs is NULL, hence a COALESCE for each column.
std::int64_t stored_z_bytes(db::Connection& conn) {
  auto st =
      conn.prepare("SELECT COALESCE(SUM(length(text_z)), 0) + COALESCE(SUM(length(html_z)), 0) FROM messages").value();
  (void)st.step();
  return st.column_int(0);
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovrel-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `dir` can be taken from the string only after it.
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;

  {
    auto writer = db::open_writer(dir / "compress.db").value();
    auto guard = db::lock_db(*writer);
    (void)db::prepare_schema(guard.conn());
    (void)guard->exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
    std::size_t bytes = 0;
    fill(guard.conn(), 0, 20'000, 1, bytes);
    const auto t = Clock::now();
    std::int64_t done = 0;
    // Works in batches until one reports nothing done. An error ends the loop too and would show
    // as a lower message count in the output.
    while (true) {
      auto n = db::compress_bodies(guard.conn(), 300);
      if (!n || *n == 0) break;
      done += *n;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    // Read after the clock has stopped. The ratio is plain over stored bytes: 100 MB kept in 25 MB
    // prints 4.00.
    const std::int64_t z = stored_z_bytes(guard.conn());
    std::printf("compress_bodies: %lld messages, %.1f MB of bodies in %.2f s = %.1f MB/s, ratio %.2f\n",
                static_cast<long long>(done), bytes / 1e6, s, bytes / 1e6 / s, static_cast<double>(bytes) / z);
  }

  {
    auto writer = db::open_writer(dir / "free.db").value();
    {
      // This block releases the lock before free_space is handed the writer itself.
      auto guard = db::lock_db(*writer);
      (void)db::prepare_schema(guard.conn());
      (void)guard->exec("INSERT INTO accounts(id, email) VALUES(1, 'me@example.org')");
      std::size_t bytes = 0;
      fill(guard.conn(), 0, 50'000, 2, bytes);
      // Compresses the first half before the second is inserted, so free_space meets both kinds of
      // rows.
      while (db::compress_bodies(guard.conn(), 500).value_or(0) > 0) {
      }
      fill(guard.conn(), 50'000, 50'000, 3, bytes);  // the second half still plain
      (void)guard->exec(R"(INSERT INTO settings(key, value) VALUES('prefs', '{"keep":"1y"}'))");
    }
    const auto t = Clock::now();
    auto r = commands::free_space(*writer);
    const double s = std::chrono::duration<double>(Clock::now() - t).count();
    if (!r) {
      std::fprintf(stderr, "free_space: %s\n", error_text(r.error()).c_str());
      return 1;
    }
    std::printf("free_space on 100,000 messages (50,000 plain, keep 1y): %.2f s, store now %.1f MB\n", s,
                (*r)["bytes"].get<double>() / 1e6);
  }
  // Both blocks have closed their databases by now.
  std::filesystem::remove_all(dir);
  return 0;
}
