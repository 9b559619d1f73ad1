/*
 * Answers conversation lists as JSON text, with one answer that may be prepared before it is asked
 * for. Both the early computation and the ordinary calls go through list_json, so they give the
 * same text for the same request, time and data. Callers take the reader connection first and the
 * mutex of ListAhead inside it, an order that has to stay the same everywhere to rule out a
 * deadlock.
 */
#include "commands/list_conversations.h"

#include <algorithm>

#include "commands/json_shapes.h"
#include "convs/conv_list.h"
#include "db/convs_queries.h"
#include "lib/clock.h"
#include "lib/log.h"

namespace tovrel::commands {
namespace {

Result<JsonText> list_json(db::Connection& conn, const ListRequest& request, std::int64_t now) {
  return conv_list_text(TOVREL_TRY(
      convs::build_conv_list(conn, request.view, request.account, request.query, request.limit.value_or(100), now)));
}

}  // namespace

void ListAhead::compute(db::DbHandle& reader, const ListRequest& request, std::int64_t now) {
  auto guard = db::lock_db_reader(reader);
  {
    std::lock_guard lock(mu_);
    if (asked_) return;
  }
  // The version first: a commit while the list is read makes it differ at take().
  auto version = db::data_version(guard.conn());
  // A failed version read becomes the answer's error, so one check below covers both failures.
  auto answer = version ? list_json(guard.conn(), request, now) : std::unexpected(version.error());
  if (!answer) {
    log::warn(log::kDb, "the {} list could not be read ahead: {}", request.view, error_text(answer.error()));
    return;
  }
  std::lock_guard lock(mu_);
  // The mutex was free during the read, so the flag is tested again; an answer stored after the
  // first take could never be handed out.
  if (!asked_) computed_ = Computed{request, *version, now, std::move(*answer)};
}

std::optional<JsonText> ListAhead::take(db::Connection& conn, const ListRequest& request, std::int64_t now) {
  std::optional<Computed> computed;
  {
    std::lock_guard lock(mu_);
    if (asked_) return std::nullopt;
    // Set before the answer is compared, so a first call with other arguments uses up the chance
    // too, and the swap drops the stored answer.
    asked_ = true;
    computed.swap(computed_);
  }
  if (!computed || computed->request != request) return std::nullopt;
  auto version = db::data_version(conn);
  if (!version) {
    log::warn(log::kDb, "the list read ahead is not used: {}", error_text(version.error()));
    return std::nullopt;
  }
  // SQLite's data_version values compare only within one connection, so compute and take must both
  // use the reader connection.
  if (*version != computed->data_version) return std::nullopt;
  // Equal times need no query. For an answer computed at 100, a call at 160 checks 100 to 160 and
  // a call at 40 checks 40 to 100.
  if (now != computed->now) {
    // Either way round: a clock set back brings snoozes back as well.
    auto woke = db::snooze_ends_between(conn, std::min(now, computed->now), std::max(now, computed->now));
    if (!woke) {
      log::warn(log::kDb, "the list read ahead is not used: {}", error_text(woke.error()));
      return std::nullopt;
    }
    if (*woke) return std::nullopt;
  }
  return std::move(computed->answer);
}

Result<JsonText> list_conversations(db::DbHandle& reader, std::string_view view, std::optional<std::int64_t> account,
                                    std::string_view query, std::optional<std::uint64_t> limit) {
  auto guard = db::lock_db_reader(reader);
  return list_json(guard.conn(), {std::string(view), account, std::string(query), limit}, unix_time_now());
}

Result<JsonText> list_conversations(db::DbHandle& reader, ListAhead& ahead, const ListRequest& request,
                                    std::int64_t now) {
  auto guard = db::lock_db_reader(reader);
  if (auto answer = ahead.take(guard.conn(), request, now)) return std::move(*answer);
  return list_json(guard.conn(), request, now);
}

}  // namespace tovrel::commands
