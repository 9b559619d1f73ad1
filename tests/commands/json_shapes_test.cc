// The bridge's JSON shapes, one encoder each: key order, null against empty, number forms and
// the escapes of outside text, on values made by hand for the edges a synced store rarely has.
#include "commands/json_shapes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tovrel::commands {
namespace {

// One encoder call and the exact text it must give. The name becomes part of the test's name, so
// it has to be unique and made of letters, digits and underscores. The call is wrapped in a
// function so that it runs inside its test and not while the table is built.
struct ShapeCase {
  const char* name;
  std::function<nlohmann::ordered_json()> encode;
  std::string want;
};

// A row with every encoded field set to something other than its default, so a dropped or swapped
// key shows. The quotes and the tab must come out escaped, while the slash in the snippet and the
// é in the label stay as they are, and the date is negative to show that the sign survives.
convs::ConvSummary full_row() {
  convs::ConvSummary r;
  r.id = "1:a@x";
  r.acc = 1;
  r.from = "Ann \"A\" <ann@example.org>";
  r.email = "ann@example.org";
  r.subject = "Tab\there";
  r.snippet = "</script>";
  r.date = -1;
  r.count = 2;
  r.unread = true;
  r.pinned = true;
  r.attach = true;
  r.state = "inbox";
  r.snooze = "Tomorrow";
  r.cc = "b@example.org";
  r.draft = true;
  r.labels = {{"INBOX/Caf&AOk-", "Café"}};
  return r;
}

// A message that still sits in the outbox: the negative id, the message id and the outbox field
// all carry the same number 3. The html stays unset, which the encoder must write as null, and the
// recipient has no name, which must give an empty string and not a missing key.
convs::ThreadMessage pending_message() {
  convs::ThreadMessage m;
  m.id = -3;
  m.message_id = "outbox-3";
  m.to = {{"", "far@example.org"}};
  m.date = 1700000000;
  m.text = "line\nnext";
  m.is_self = true;
  m.pending = "failed:550 refused";
  m.outbox = 3;
  return m;
}

// The expected texts are compared as whole strings, so moving a key in an encoder fails here even
// though the JSON would mean the same.
const ShapeCase kShapes[] = {
    {"view_counts_empty", [] { return view_counts_json({}); },
     R"({"inbox":0,"pinned":0,"snoozed":0,"done":0,"drafts":0,"sent":0,"spam":0,"unread":{}})"},
    {"view_counts_unread_keys_are_account_ids",
     [] {
       // The keys are given as 10 then 2 and come out as 2 then 10: they are ordered as numbers,
       // where an order by text would put "10" first. The done and sent counts are not set here
       // and still appear as 0.
       return view_counts_json(
           {.inbox = 3, .pinned = 1, .snoozed = 2, .drafts = 4, .spam = 5, .unread = {{10, 2}, {2, 1}}});
     },
     R"({"inbox":3,"pinned":1,"snoozed":2,"done":0,"drafts":4,"sent":0,"spam":5,"unread":{"2":1,"10":2}})"},
    {"conv_list_empty", [] { return conv_list_json({}); }, R"({"global":false,"convs":[],"total":0,"exact":true})"},
    {"conv_list_lower_bound", [] { return conv_list_json({.global = true, .convs = {}, .total = 7, .exact = false}); },
     R"({"global":true,"convs":[],"total":7,"exact":false})"},
    {"conv_summary_every_field", [] { return conv_summary_json(full_row()); },
     R"({"id":"1:a@x","acc":1,"from":"Ann \"A\" <ann@example.org>","email":"ann@example.org","subject":"Tab\there",)"
     R"("snippet":"</script>","date":-1,"count":2,"unread":true,"pinned":true,"attach":true,"state":"inbox",)"
     R"("snooze":"Tomorrow","cc":"b@example.org","draft":true,"labels":[{"name":"INBOX/Caf&AOk-","display":"Café"}]})"},
    {"thread_view_without_messages_or_draft",
     [] { return thread_view_json({.id = "1:none", .acc = 1, .state = "done"}); },
     R"({"id":"1:none","acc":1,"subject":"","state":"done","snooze":"","pinned":false,"imagesAllowed":false,)"
     R"("messages":[],"draft":null})"},
    {"thread_view_draft_is_id_and_snippet",
     [] {
       // The pair becomes a two-element array, id first, not an object; a missing draft is null,
       // as in the case before.
       return thread_view_json({.id = "1:a", .acc = 1, .draft = std::pair<std::int64_t, std::string>{4, "so far"}});
     },
     R"({"id":"1:a","acc":1,"subject":"","state":"","snooze":"","pinned":false,"imagesAllowed":false,)"
     R"("messages":[],"draft":[4,"so far"]})"},
    {"thread_message_without_html_is_null", [] { return thread_message_json(pending_message()); },
     R"({"id":-3,"messageId":"outbox-3","fromName":"","fromEmail":"","to":[{"name":"","email":"far@example.org"}],)"
     R"("cc":[],"date":1700000000,"text":"line\nnext","html":null,"rich":false,"attachments":[],"isSelf":true,)"
     R"("pending":"failed:550 refused","outbox":3,"partial":false,"inline":false})"},
    {"thread_message_with_empty_html_and_attachment",
     [] {
       convs::ThreadMessage m;
       m.id = 8;
       // Set but empty, which must come out as "" and stay distinct from the null of a message
       // whose html was never set.
       m.html = "";
       m.rich = true;
       m.attachments = {{0, "a.pdf", 12345, "application/pdf"}};
       m.partial = true;
       // Goes out under the shorter key "inline".
       m.inline_parts = true;
       return thread_message_json(m);
     },
     R"({"id":8,"messageId":"","fromName":"","fromEmail":"","to":[],"cc":[],"date":0,"text":"","html":"","rich":true,)"
     R"("attachments":[{"index":0,"name":"a.pdf","size":12345,"mime":"application/pdf"}],"isSelf":false,)"
     R"("pending":"","outbox":0,"partial":true,"inline":true})"},
    {"folder_list",
     [] {
       // The folder has two names: the first is passed on unchanged as its name, the second is the
       // form to show. The numbers are depth and unread count, in that order.
       return folder_list_json({{"A&-B", "A&B", 2, 3}});
     },
     R"([{"name":"A&-B","display":"A&B","depth":2,"unread":3}])"},
    {"folder_list_empty", [] { return folder_list_json({}); }, "[]"},
    {"contacts_name_before_email",
     [] { return contact_list_json({{.email = "bob@example.org", .name = "Bob", .count = 3, .weight = 2.5}}); },
     R"([{"name":"Bob","email":"bob@example.org"}])"},
    {"storage_stats", [] { return storage_stats_json({.bytes = 4096, .messages = 2}); },
     R"({"bytes":4096,"messages":2})"},
    {"template_with_attachment",
     [] {
       // Filled by position, so the order follows the struct: id, name, subject, body, then
       // attachments of path, name and size.
       return template_json({7, "Thanks", "Re:", "<p>x</p>", {{"/t/a b.txt", "a b.txt", 5}}});
     },
     R"({"id":7,"name":"Thanks","subject":"Re:","bodyHtml":"<p>x</p>",)"
     R"("attachments":[{"path":"/t/a b.txt","name":"a b.txt","size":5}]})"},
    {"release_notes",
     [] {
       return release_notes_json({{"0.2.0", {"Faster lists", "A \"quoted\" fix"}}, {"0.1.0", {"First"}}});
     },
     R"([{"version":"0.2.0","items":["Faster lists","A \"quoted\" fix"]},{"version":"0.1.0","items":["First"]}])"},
    {"oauth_availability",
     [] {
       // The list of pairs becomes one object with the provider names as keys, not an array.
       return oauth_availability_json({{"google", false}, {"microsoft", true}});
     },
     R"({"google":false,"microsoft":true})"},
    {"signed_in",
     [] {
       return signed_in_json({"ann@example.com", "Ann \"A\""});
     },
     R"({"email":"ann@example.com","name":"Ann \"A\""})"},
    {"file_att_large_size",
     [] {
       // The largest unsigned 64-bit value. Passing through a signed type would turn it into -1,
       // and a double would lose its last digits.
       return file_att_json({"/f", "f", 18446744073709551615ull});
     },
     R"({"path":"/f","name":"f","size":18446744073709551615})"},
};

// Empty because the parameter carries everything a case needs; it exists to give the table's tests
// their parameter type.
class Shapes : public ::testing::TestWithParam<ShapeCase> {};

// dump() without arguments writes compact text and throws on invalid UTF-8, so the strings in the
// table have to be valid.
TEST_P(Shapes, EncodeTheirKeysInOrder) { EXPECT_EQ(GetParam().encode().dump(), GetParam().want) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Bridge, Shapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The encoder returns a result that can be an error, hence the check before the value is used. A
// draft's tree must dump to the same bytes as the record's own writer, so the keys have to keep
// that writer's order on the way through the tree.
TEST(Shapes, ADraftIsItsRecordsOwnJsonOrNull) {
  EXPECT_TRUE(draft_json(std::nullopt).value().is_null());
  drafts::Draft d;
  d.id = 2;
  d.acc = 1;
  d.subject = "Hi";
  auto got = draft_json(d);
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(got->dump(), drafts::write_draft_json(d));
}

}  // namespace
}  // namespace tovrel::commands
