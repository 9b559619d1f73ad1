/*
 * Produces a message's HTML from a small cache or by downloading and parsing the whole message; a
 * cached entry counts only while the stored identity equals the one it was added with.
 */
#include "fetch/message_html.h"

#include <algorithm>

#include "fetch/server_link.h"
#include "lib/clock.h"
#include "parse/message.h"

namespace tovrel::fetch {

std::optional<std::string> MessageHtmlCache::find(std::int64_t id, const std::optional<db::MessageIdentity>& identity) {
  std::lock_guard lock(mu_);
  // Drops the entries of this id that are out of date; without an identity none can be confirmed,
  // so all of them go.
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && (!identity || e.identity != *identity); });
  for (const Entry& e : entries_) {
    if (e.id == id) return e.html;
  }
  return std::nullopt;
}

void MessageHtmlCache::add(std::int64_t id, const db::MessageIdentity& identity, std::string html) {
  std::lock_guard lock(mu_);
  // Entries leave in the order they were added; a hit does not renew one.
  if (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back({id, identity, std::move(html)});
}

std::size_t MessageHtmlCache::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

MessageHtmlCache& message_html_cache() {
  static MessageHtmlCache cache;
  return cache;
}

Result<std::optional<std::string>> message_html(db::DbHandle& writer, std::int64_t id, MessageHtmlCache& cache) {
  std::optional<db::MessageIdentity> identity;
  {
    auto guard = db::lock_db(writer);
    identity = TOVREL_TRY(db::load_message_identity(guard.conn(), id));
  }
  if (auto hit = cache.find(id, identity)) return hit;

  const std::string raw = TOVREL_TRY(fetch_raw_message(writer, id));
  auto parsed = parse::parse_message(raw, {.fallback_date = unix_time_now(), .embed_images = true});
  // A message without HTML is not cached, so each request for it fetches again.
  if (!parsed || !parsed->html) return std::nullopt;
  if (identity) cache.add(id, *identity, *parsed->html);
  return std::move(parsed->html);
}

}  // namespace tovrel::fetch
