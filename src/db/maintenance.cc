/*
 * Rewrites plain message bodies as compressed ones, drops the HTML of old mail, rebuilds the
 * database file and reports its size. The passes share the columns of the messages table as their
 * state: a NULL text_z marks a row still to be compressed, and trimming sets the partial mark.
 * Neither pass opens a transaction of its own.
 */
#include "db/maintenance.h"

#include <vector>

#include <fmt/format.h>

#include "db/body_codec.h"

namespace tovrel::db {
namespace {

constexpr std::string_view kDataImage = "data:image/";
constexpr std::int64_t kThreeMonths = 7'948'800;  // 92 days
constexpr std::int64_t kOneYear = 31'622'400;     // 366 days

struct PlainRow {
  std::int64_t id;
  std::string text;
  std::optional<std::string> html;
  bool inline_parts;
};

Result<std::int64_t> single_value(Connection& conn, std::string_view sql) {
  auto st = TOVREL_TRY(conn.prepare(sql));
  if (!TOVREL_TRY(st.step())) return fail(fmt::format("{} answered no row", sql));
  return st.column_int(0);
}

}  // namespace

StrippedHtml strip_large_data_uris(std::string_view html) {
  StrippedHtml out;
  out.html.reserve(html.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = html.find(kDataImage, pos);
    if (start == std::string_view::npos) break;
    out.html.append(html.substr(pos, start - pos));
    // The prefix holds none of the four end characters, so the end lies past it and each round
    // moves forward. The end character itself is left for the next copy; without one, the URI runs
    // to the end of the text.
    std::size_t end = html.find_first_of("\"') ", start);
    if (end == std::string_view::npos) end = html.size();
    // The length includes the prefix: a URI of 20,000 bytes stays, one of 20,001 is replaced.
    if (end - start > kMaxDataUri) {
      out.html.append(kRemovedImage);
      out.removed = true;
    } else {
      out.html.append(html.substr(start, end - start));
    }
    pos = end;
  }
  out.html.append(html.substr(pos));
  return out;
}

Result<std::int64_t> compress_bodies(Connection& conn, std::int64_t limit) {
  // The rows are copied out first, because SQLite leaves it undefined whether a running SELECT
  // sees rows that are updated meanwhile.
  std::vector<PlainRow> rows;
  {
    auto st =
        TOVREL_TRY(conn.cached("SELECT id, body_text, body_html, inline FROM messages WHERE text_z IS NULL LIMIT ?1"));
    st->bind(1, limit);
    while (TOVREL_TRY(st->step())) {
      PlainRow row{st->column_int(0), st->column_text(1), std::nullopt, st->column_int(3) != 0};
      if (!st->column_is_null(2)) row.html = st->column_text(2);
      rows.push_back(std::move(row));
    }
  }

  auto update = TOVREL_TRY(
      conn.cached("UPDATE messages SET body_text='', body_html=NULL, text_z=?2, html_z=?3, inline=?4 WHERE id=?1"));
  for (const PlainRow& row : rows) {
    bool inline_parts = row.inline_parts;
    std::optional<std::string> html_z;
    if (row.html) {
      StrippedHtml stripped = strip_large_data_uris(*row.html);
      // A mark already set is never cleared here. A removed image counts too, as its replacement
      // is itself a cid: reference.
      inline_parts = inline_parts || stripped.removed || stripped.html.find("cid:") != std::string::npos;
      html_z = compress_body(stripped.html);
    }
    update->bind(1, row.id).bind_blob(2, compress_body(row.text)).bind(4, inline_parts ? 1 : 0);
    if (html_z)
      update->bind_blob(3, *html_z);
    else
      update->bind_null(3);
    TOVREL_TRY(update->run());
  }
  return static_cast<std::int64_t>(rows.size());
}

Result<std::int64_t> trim_bodies(Connection& conn, std::int64_t cutoff) {
  // INDEXED BY makes the statement fail if msg_trim is missing or unusable, instead of falling
  // back to a table scan. The test for remaining HTML keeps rows trimmed earlier out of the count.
  auto st = TOVREL_TRY(
      conn.cached("UPDATE messages INDEXED BY msg_trim SET html_z=NULL, body_html=NULL, inline=0, partial=1\n"
                  "         WHERE date<?1 AND (html_z IS NOT NULL OR body_html IS NOT NULL)"));
  TOVREL_TRY(st->bind(1, cutoff).run());
  return conn.changes();
}

// VACUUM fails inside a transaction, so none may be open. In WAL mode the rebuilt pages go to the
// journal first; the second checkpoint moves them into the file.
Result<void> vacuum_db(Connection& conn) {
  return conn.exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

Result<StorageStats> storage_stats(Connection& conn) {
  const std::int64_t pages = TOVREL_TRY(single_value(conn, "PRAGMA page_count"));
  const std::int64_t free_pages = TOVREL_TRY(single_value(conn, "PRAGMA freelist_count"));
  const std::int64_t page_size = TOVREL_TRY(single_value(conn, "PRAGMA page_size"));
  const std::int64_t messages = TOVREL_TRY(single_value(conn, "SELECT COUNT(*) FROM messages"));
  // Free pages are left out: 1,000 pages of 4,096 bytes with 200 free give 3,276,800 bytes.
  return StorageStats{.bytes = page_size * (pages - free_pages), .messages = messages};
}

std::optional<std::int64_t> cutoff_for_prefs(const nlohmann::json& prefs, std::int64_t now) {
  if (!prefs.is_object()) return std::nullopt;
  auto it = prefs.find("keep");
  if (it == prefs.end() || !it->is_string()) return std::nullopt;
  const auto& keep = it->get_ref<const std::string&>();
  // With `now` at 1,700,000,000 the cutoff is 1,692,051,200.
  if (keep == "3m") return now - kThreeMonths;
  if (keep == "1y") return now - kOneYear;
  return std::nullopt;
}

}  // namespace tovrel::db
