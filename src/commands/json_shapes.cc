/*
 * Turns the structs of the layers below into JSON in two parallel ways. The first half builds
 * ordered_json trees, where a larger shape calls the encoders of its nested parts. The second half
 * streams the conversation list, the counts, the thread and the folders straight into a
 * JsonWriter. The streaming code repeats the keys, their order and the null cases by hand, so a
 * change to one of these four shapes has to be made in both halves. No state is kept between
 * calls, and only the draft conversion can answer an error.
 */
#include "commands/json_shapes.h"

namespace tovrel::commands {

using nlohmann::ordered_json;

ordered_json conv_list_json(const convs::ConvList& list) {
  // Made an array explicitly because a default-constructed value is null: a list without rows has
  // to give [], not null.
  auto rows = ordered_json::array();
  for (const convs::ConvSummary& row : list.convs) rows.push_back(conv_summary_json(row));
  return ordered_json{
      {"global", list.global}, {"convs", std::move(rows)}, {"total", list.total}, {"exact", list.exact}};
}

ordered_json conv_summary_json(const convs::ConvSummary& r) {
  auto labels = ordered_json::array();
  // A braced list of pairs that each start with a string becomes an object, so a label is pushed
  // as {"name": ..., "display": ...} and not as nested arrays.
  for (const convs::ConvLabel& l : r.labels) labels.push_back({{"name", l.name}, {"display", l.display}});
  return ordered_json{
      {"id", r.id},           {"acc", r.acc},         {"from", r.from},     {"email", r.email},
      {"subject", r.subject}, {"snippet", r.snippet}, {"date", r.date},     {"count", r.count},
      {"unread", r.unread},   {"pinned", r.pinned},   {"attach", r.attach}, {"state", r.state},
      {"snooze", r.snooze},   {"cc", r.cc},           {"draft", r.draft},   {"labels", std::move(labels)},
  };
}

ordered_json view_counts_json(const convs::ViewCounts& c) {
  // An explicit object, so that without any account the answer holds {} and not null.
  ordered_json unread = ordered_json::object();
  // JSON keys are strings, so the account id is spelled in decimal: 3 unread for account 7 become
  // "7": 3. The keys follow the iteration order of c.unread, which view_counts_text walks in the
  // same way.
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
  // The names here are the page's, not the struct's: images_allowed goes out as imagesAllowed.
  // ordered_json keeps the pairs in the order written, where plain json would sort them by key.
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
  // Only an absent html gives null; a present but empty one stays "". write_thread_message has to
  // make the same distinction.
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
  // Starts as an object so that an empty provider list gives {}. New keys are appended, which
  // keeps the order of the list.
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
  // This is a success that holds JSON null, not an error: having no draft is an ordinary answer.
  if (!draft) return nullptr;
  // The draft's own writer stays the one source of its format; its text is parsed back into a tree
  // here. With exceptions off, text that does not parse gives a discarded value, which the next
  // check turns into an error.
  auto value = ordered_json::parse(drafts::write_draft_json(*draft), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("the draft could not be written");
  return value;
}

namespace {

// Must write the same keys in the same order as conv_summary_json, because the text is promised to
// equal that tree's dump.
void write_conv_summary(JsonWriter& w, const convs::ConvSummary& r) {
  w.begin_object();
  w.key("id").value(r.id);
  w.key("acc").value(r.acc);
  w.key("from").value(r.from);
  w.key("email").value(r.email);
  w.key("subject").value(r.subject);
  w.key("snippet").value(r.snippet);
  w.key("date").value(r.date);
  w.key("count").value(r.count);
  w.key("unread").value(r.unread);
  w.key("pinned").value(r.pinned);
  w.key("attach").value(r.attach);
  w.key("state").value(r.state);
  w.key("snooze").value(r.snooze);
  w.key("cc").value(r.cc);
  w.key("draft").value(r.draft);
  w.key("labels").begin_array();
  for (const convs::ConvLabel& l : r.labels) {
    w.begin_object();
    w.key("name").value(l.name);
    w.key("display").value(l.display);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Writes a bare array, so inside an object the caller writes the key first, as
// write_thread_message does for both "to" and "cc".
void write_addr_list(JsonWriter& w, const std::vector<Addr>& list) {
  w.begin_array();
  for (const Addr& a : list) {
    w.begin_object();
    w.key("name").value(a.name);
    w.key("email").value(a.email);
    w.end_object();
  }
  w.end_array();
}

void write_att_meta_list(JsonWriter& w, const std::vector<AttMeta>& list) {
  w.begin_array();
  for (const AttMeta& a : list) {
    w.begin_object();
    w.key("index").value(a.index);
    w.key("name").value(a.name);
    w.key("size").value(a.size);
    w.key("mime").value(a.mime);
    w.end_object();
  }
  w.end_array();
}

// The streaming twin of thread_message_json. Nested lists are written in place by the helpers
// above, in the middle of this open object.
void write_thread_message(JsonWriter& w, const convs::ThreadMessage& m) {
  w.begin_object();
  w.key("id").value(m.id);
  w.key("messageId").value(m.message_id);
  w.key("fromName").value(m.from_name);
  w.key("fromEmail").value(m.from_email);
  // The key stands alone here and the array written by the next call is its value, so nothing may
  // be written between the two.
  w.key("to");
  write_addr_list(w, m.to);
  w.key("cc");
  write_addr_list(w, m.cc);
  w.key("date").value(m.date);
  w.key("text").value(m.text);
  w.key("html");
  // Both branches write exactly one value for the key above; leaving one out would give a key
  // without a value.
  if (m.html) {
    w.value(*m.html);
  } else {
    w.value(nullptr);
  }
  w.key("rich").value(m.rich);
  w.key("attachments");
  write_att_meta_list(w, m.attachments);
  w.key("isSelf").value(m.is_self);
  w.key("pending").value(m.pending);
  w.key("outbox").value(m.outbox);
  w.key("partial").value(m.partial);
  w.key("inline").value(m.inline_parts);
  w.end_object();
}

}  // namespace

// The starting size follows the row count: an empty list asks for 64 bytes, 100 rows for 64 + 512
// * 100 = 51264. It is an estimate, not a limit on the rows.
JsonText conv_list_text(const convs::ConvList& list) {
  // About half a kilobyte a row, so that the text grows without copying itself over again.
  JsonWriter w(64 + 512 * list.convs.size());
  w.begin_object();
  w.key("global").value(list.global);
  w.key("convs").begin_array();
  for (const convs::ConvSummary& row : list.convs) write_conv_summary(w, row);
  w.end_array();
  w.key("total").value(list.total);
  w.key("exact").value(list.exact);
  w.end_object();
  // finish is called on an rvalue and gives up the writer's text, so w must not be used
  // afterwards.
  return std::move(w).finish();
}

JsonText view_counts_text(const convs::ViewCounts& c) {
  JsonWriter w;
  w.begin_object();
  w.key("inbox").value(c.inbox);
  w.key("pinned").value(c.pinned);
  w.key("snoozed").value(c.snoozed);
  // The same fixed zeros as in view_counts_json; both keys have to appear although nothing is
  // counted for them.
  w.key("done").value(0);
  w.key("drafts").value(c.drafts);
  w.key("sent").value(0);
  w.key("spam").value(c.spam);
  w.key("unread").begin_object();
  for (const auto& [account, n] : c.unread) w.key(std::to_string(account)).value(n);
  // Closes "unread"; the next call closes the whole answer.
  w.end_object();
  w.end_object();
  return std::move(w).finish();
}

JsonText thread_view_text(const convs::ThreadView& v) {
  // Estimates the text from its large parts: 256 for the thread, and for each message 512 plus its
  // text and html. One message with 1000 bytes of text and 4000 of html gives 256 + 512 + 1000 +
  // 4000 = 5768. Escaping and long address lists can exceed this.
  std::size_t size = 256;
  for (const convs::ThreadMessage& m : v.messages) size += 512 + m.text.size() + (m.html ? m.html->size() : 0);
  JsonWriter w(size);
  w.begin_object();
  w.key("id").value(v.id);
  w.key("acc").value(v.acc);
  w.key("subject").value(v.subject);
  w.key("state").value(v.state);
  w.key("snooze").value(v.snooze);
  w.key("pinned").value(v.pinned);
  w.key("imagesAllowed").value(v.images_allowed);
  w.key("messages").begin_array();
  for (const convs::ThreadMessage& m : v.messages) write_thread_message(w, m);
  w.end_array();
  w.key("draft");
  if (v.draft) {
    // A two-element array and not an object, so the position tells the parts apart: draft 12 with
    // the snippet "Hi" is written as [12,"Hi"].
    w.begin_array().value(v.draft->first).value(v.draft->second).end_array();
  } else {
    w.value(nullptr);
  }
  w.end_object();
  return std::move(w).finish();
}

// The top level is the array itself, without an object around it, so an empty folder list is
// written as [].
JsonText folder_list_text(const std::vector<convs::FolderEntry>& folders) {
  JsonWriter w;
  w.begin_array();
  for (const convs::FolderEntry& f : folders) {
    w.begin_object();
    w.key("name").value(f.name);
    w.key("display").value(f.display);
    w.key("depth").value(f.depth);
    w.key("unread").value(f.unread);
    w.end_object();
  }
  w.end_array();
  return std::move(w).finish();
}

}  // namespace tovrel::commands
