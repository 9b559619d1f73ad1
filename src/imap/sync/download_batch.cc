#include "imap/sync/download_batch.h"

#include <algorithm>

#include "imap/sync/downloaded.h"
#include "lib/log.h"

namespace tovrel::imap {

BatchDownloads::~BatchDownloads() { drop(); }

Result<void> BatchDownloads::send(const BatchRequest& request, PendingBatch& out) {
  if (request.uids.empty()) return {};
  TOVREL_TRY(session_.send_body_fetch({SequenceSet::of(request.uids), request.text_bytes, request.largest}));
  sent_.push_back({{request.uids.begin(), request.uids.end()}, {}, request.text_bytes.has_value(), &out});
  return {};
}

Result<void> BatchDownloads::send_summaries(std::uint32_t first, std::uint32_t last, std::vector<FetchedMessage>& out) {
  if (first > last) return {};
  TOVREL_TRY(session_.send_summary_fetch(SequenceSet::range(first, last), {"MESSAGE-ID"}));
  sent_.push_back({.first = first, .last = last, .summaries = &out});
  return {};
}

Result<void> BatchDownloads::read_oldest() {
  if (sent_.empty()) return {};
  auto route = [&](FetchedMessage&& m) -> Result<void> {
    if (!m.uid) return {};
    auto it = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.asked(*m.uid); });
    if (it == sent_.end()) return {};
    if (held_ != nullptr && held_->count(*m.uid) == 1) return {};
    if (it->summaries != nullptr) {
      if (m.size && it->answered.insert(*m.uid).second) it->summaries->push_back(std::move(m));
      return {};
    }
    if (deleted_or_draft(m)) return {};
    // A response without a body is no download's answer while a later one may bring it: the
    // server's own news of a flag change looks the same. Only within the answer being read is
    // it taken as the download's (and logged by take_body).
    if ((!m.section || m.section->empty()) && it != sent_.begin()) return {};
    auto body = take_body(m, account_, folder_);
    if (!body) return {};
    // A server that answers for a UID twice must not make the batch store it twice: the
    // store's unique key would refuse the whole batch on every round. The first answer counts.
    if (!it->answered.insert(*m.uid).second) return {};
    it->out->add(
        {.uid = *m.uid, .seen = m.has_flag("\\Seen"), .flagged = m.has_flag("\\Flagged"), .partial = it->partial},
        std::move(body->raw), body->fallback_date);
    return {};
  };
  auto r = session_.read_body_fetch(route);
  sent_.pop_front();
  if (!r && r.error().is_connection()) sent_.clear();
  return r;
}

void BatchDownloads::drop() {
  while (!sent_.empty()) {
    // Nothing more reaches the batches: they are not stored.
    for (Sent& s : sent_) {
      s.uids.clear();
      s.summaries = nullptr;
    }
    if (auto r = read_oldest(); !r)
      log::info(log::kImap, "a download sent after a failed one was dropped: {}", error_text(r.error()));
  }
}

}  // namespace tovrel::imap
