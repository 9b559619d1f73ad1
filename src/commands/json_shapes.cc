#include "commands/json_shapes.h"

namespace tovrel::commands {

using nlohmann::ordered_json;

ordered_json conv_list_json(const convs::ConvList& list) {
  auto rows = ordered_json::array();
  for (const convs::ConvSummary& row : list.convs) rows.push_back(conv_summary_json(row));
  return ordered_json{
      {"global", list.global}, {"convs", std::move(rows)}, {"total", list.total}, {"exact", list.exact}};
}

ordered_json conv_summary_json(const convs::ConvSummary& r) {
  auto labels = ordered_json::array();
  for (const convs::ConvLabel& l : r.labels) labels.push_back({{"name", l.name}, {"display", l.display}});
  return ordered_json{
      {"id", r.id},           {"acc", r.acc},         {"from", r.from},     {"email", r.email},
      {"subject", r.subject}, {"snippet", r.snippet}, {"date", r.date},     {"count", r.count},
      {"unread", r.unread},   {"pinned", r.pinned},   {"attach", r.attach}, {"state", r.state},
      {"snooze", r.snooze},   {"cc", r.cc},           {"draft", r.draft},   {"labels", std::move(labels)},
  };
}

ordered_json view_counts_json(const convs::ViewCounts& c) {
  ordered_json unread = ordered_json::object();
  for (const auto& [account, n] : c.unread) unread[std::to_string(account)] = n;
  // The page keeps a number for every view; done and sent are not counted.
  return ordered_json{{"inbox", c.inbox}, {"pinned", c.pinned},         {"snoozed", c.snoozed},
                      {"done", 0},        {"drafts", c.drafts},         {"sent", 0},
                      {"spam", c.spam},   {"unread", std::move(unread)}};
}

ordered_json thread_view_json(const convs::ThreadView& v) {
  auto messages = ordered_json::array();
  for (const convs::ThreadMessage& m : v.messages) messages.push_back(thread_message_json(m));
  // The unsent draft reply as [draft id, snippet].
  ordered_json draft = v.draft ? ordered_json::array({v.draft->first, v.draft->second}) : ordered_json(nullptr);
  return ordered_json{{"id", v.id},
                      {"acc", v.acc},
                      {"subject", v.subject},
                      {"state", v.state},
                      {"snooze", v.snooze},
                      {"pinned", v.pinned},
                      {"imagesAllowed", v.images_allowed},
                      {"messages", std::move(messages)},
                      {"draft", std::move(draft)}};
}

ordered_json thread_message_json(const convs::ThreadMessage& m) {
  return ordered_json{{"id", m.id},
                      {"messageId", m.message_id},
                      {"fromName", m.from_name},
                      {"fromEmail", m.from_email},
                      {"to", addr_list_json(m.to)},
                      {"cc", addr_list_json(m.cc)},
                      {"date", m.date},
                      {"text", m.text},
                      {"html", m.html ? ordered_json(*m.html) : ordered_json(nullptr)},
                      {"rich", m.rich},
                      {"attachments", att_meta_list_json(m.attachments)},
                      {"isSelf", m.is_self},
                      {"pending", m.pending},
                      {"outbox", m.outbox},
                      {"partial", m.partial},
                      {"inline", m.inline_parts}};
}

ordered_json addr_list_json(const std::vector<Addr>& list) {
  auto out = ordered_json::array();
  for (const Addr& a : list) out.push_back({{"name", a.name}, {"email", a.email}});
  return out;
}

ordered_json att_meta_list_json(const std::vector<AttMeta>& list) {
  auto out = ordered_json::array();
  for (const AttMeta& a : list)
    out.push_back({{"index", a.index}, {"name", a.name}, {"size", a.size}, {"mime", a.mime}});
  return out;
}

ordered_json folder_list_json(const std::vector<convs::FolderEntry>& folders) {
  auto out = ordered_json::array();
  for (const convs::FolderEntry& f : folders)
    out.push_back({{"name", f.name}, {"display", f.display}, {"depth", f.depth}, {"unread", f.unread}});
  return out;
}

ordered_json contact_list_json(const std::vector<convs::Contact>& contacts) {
  auto out = ordered_json::array();
  for (const convs::Contact& c : contacts) out.push_back(ordered_json{{"name", c.name}, {"email", c.email}});
  return out;
}

ordered_json storage_stats_json(const db::StorageStats& s) {
  return ordered_json{{"bytes", s.bytes}, {"messages", s.messages}};
}

ordered_json template_json(const templates::Template& t) {
  return ordered_json{{"id", t.id},
                      {"name", t.name},
                      {"subject", t.subject},
                      {"bodyHtml", t.body_html},
                      {"attachments", file_att_list_json(t.attachments)}};
}

ordered_json file_att_json(const templates::FileAtt& f) {
  return ordered_json{{"path", f.path}, {"name", f.name}, {"size", f.size}};
}

ordered_json file_att_list_json(const std::vector<templates::FileAtt>& list) {
  auto out = ordered_json::array();
  for (const templates::FileAtt& f : list) out.push_back(file_att_json(f));
  return out;
}

ordered_json release_notes_json(const std::vector<updater::ReleaseNote>& notes) {
  auto out = ordered_json::array();
  for (const updater::ReleaseNote& n : notes) out.push_back({{"version", n.version}, {"items", n.items}});
  return out;
}

ordered_json oauth_availability_json(const std::vector<oauth::ProviderAvailability>& providers) {
  ordered_json out = ordered_json::object();
  for (const oauth::ProviderAvailability& p : providers) out[std::string(p.id)] = p.available;
  return out;
}

ordered_json signed_in_json(const oauth::SignedIn& who) {
  ordered_json out = ordered_json::object();
  out["email"] = who.email;
  out["name"] = who.name;
  return out;
}

Result<ordered_json> draft_json(const std::optional<drafts::Draft>& draft) {
  if (!draft) return nullptr;
  auto value = ordered_json::parse(drafts::write_draft_json(*draft), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("the draft could not be written");
  return value;
}

}  // namespace tovrel::commands
