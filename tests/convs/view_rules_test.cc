// The view rules and the state names over summaries, and the list filter, as case tables.
#include <gtest/gtest.h>

#include "convs/view_rules.h"

namespace tovrel::convs {
namespace {

// The order matters: the test collects matching views in this order and compares whole vectors, so
// a case must list "done" before "sent".
const char* const kViews[] = {"inbox", "snoozed", "done", "sent", "spam", "trash", "pinned"};

// Builds a summary from flag names; those not named keep the defaults of ThreadSum. An unknown
// name is reported as a failure, so a typing error in a table does not pass as an unset flag.
db::ThreadSum sum(std::initializer_list<const char*> flags) {
  db::ThreadSum t;
  // Taking each name as a string_view makes the comparisons below go by text and not by pointer.
  for (std::string_view f : flags) {
    if (f == "inbox")
      t.inbox = true;
    else if (f == "archive")
      t.archive = true;
    else if (f == "junk")
      t.junk = true;
    else if (f == "sent")
      t.sent = true;
    else if (f == "other")
      t.other = true;
    else if (f == "trashed")
      t.trashed = true;
    else if (f == "unread")
      t.unread = true;
    else if (f == "flagged")
      t.flagged = true;
    else if (f == "attach")
      t.attach = true;
    else if (f == "snoozed")
      t.snoozed = true;
    else
      ADD_FAILURE() << f;
  }
  return t;
}

// One summary with the single state name and the set of views expected for it.
struct RuleCase {
  const char* name;
  db::ThreadSum t;
  std::string state;
  std::vector<std::string> views;  // every view of kViews the conversation belongs to
};

// A conversation has one state but may be in several views or none. Trashed plus junk is named
// "trash" yet appears in both spam and trash. Junk counts only without inbox, and snoozed only
// with it. A star adds "pinned" except where the conversation is just junk or trash. A label alone
// gives "folder" and no view, while an empty summary is "done" without being in the done view.
const RuleCase kRules[] = {
    {"inbox", sum({"inbox"}), "inbox", {"inbox"}},
    {"wholly_trashed_starred_unread", sum({"trashed", "flagged", "unread", "attach"}), "trash", {"trash"}},
    {"trashed_wins_over_junk", sum({"trashed", "junk"}), "trash", {"spam", "trash"}},
    {"inbox_and_junk", sum({"inbox", "junk"}), "inbox", {"inbox"}},
    {"inbox_and_junk_starred", sum({"inbox", "junk", "flagged"}), "inbox", {"inbox", "pinned"}},
    {"only_junk_starred", sum({"junk", "flagged"}), "spam", {"spam"}},
    {"snoozed", sum({"inbox", "snoozed"}), "snoozed", {"snoozed"}},
    {"snooze_without_inbox", sum({"archive", "snoozed"}), "done", {"done"}},
    {"only_sent", sum({"sent"}), "sent", {"sent"}},
    {"sent_and_archived", sum({"sent", "archive"}), "done", {"done", "sent"}},
    {"sent_in_junk", sum({"sent", "junk"}), "spam", {"spam"}},
    {"label_only", sum({"other"}), "folder", {}},
    {"archived_in_a_label", sum({"archive", "other"}), "done", {"done"}},
    {"nothing", sum({}), "done", {}},
    {"starred_archive", sum({"archive", "flagged"}), "done", {"done", "pinned"}},
};

// Adds nothing of its own; TEST_P needs a fixture type to carry the parameter.
class ViewRules : public testing::TestWithParam<RuleCase> {};
TEST_P(ViewRules, StateAndViews) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(thread_state_name(c.t), c.state);
  std::vector<std::string> in;
  for (const char* v : kViews)
    if (thread_in_view(c.t, v)) in.push_back(v);
  // Comparing the full list catches a view that wrongly matches as well as one that is missing.
  EXPECT_EQ(in, c.views);
  // Names are exact, and no other name holds anything.
  EXPECT_FALSE(thread_in_view(c.t, "Inbox"));
  EXPECT_FALSE(thread_in_view(c.t, "drafts"));
}
// The case name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Convs, ViewRules, testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

struct FilterCase {
  const char* name;
  std::string query;
  std::string view;
  // True when view names a folder; the named view rules are then not applied, but flags in the
  // query still are.
  bool folder_view;
  db::ThreadSum t;
  bool want;
};

// A plain word makes the search global: the current view stops mattering, but junk and trashed
// conversations stay out. Flags alone keep the view, so "is:starred" in the inbox refuses a
// starred archived conversation. An in: term replaces the view, and two of them must both hold, so
// "in:spam in:inbox" matches neither junk nor inbox. The summaries hold no text, so whether "word"
// occurs in a message is not decided here.
const FilterCase kFilters[] = {
    {"view_rule_applies", "", "inbox", false, sum({"archive"}), false},
    {"view_rule_passes", "", "done", false, sum({"archive"}), true},
    {"folder_view_ignores_rules", "", "f:1:Work", true, sum({"junk"}), true},
    {"folder_view_keeps_flags", "is:unread", "f:1:Work", true, sum({"junk"}), false},
    {"global_leaves_out_spam", "word", "inbox", false, sum({"junk"}), false},
    {"global_leaves_out_trashed", "word", "inbox", false, sum({"trashed"}), false},
    {"global_keeps_archived_sent_snoozed_folder", "word", "trash", false, sum({"other"}), true},
    {"global_keeps_snoozed", "word", "spam", false, sum({"inbox", "snoozed"}), true},
    {"in_spam", "word in:junk", "inbox", false, sum({"junk"}), true},
    {"in_trash_words", "in:bin", "inbox", false, sum({"trashed"}), true},
    {"in_spam_and_inbox_match_nothing", "in:spam in:inbox", "inbox", false, sum({"junk"}), false},
    {"in_spam_and_inbox_match_nothing_2", "in:spam in:inbox", "inbox", false, sum({"inbox"}), false},
    {"unknown_in_applies_no_rule", "in:elsewhere", "inbox", false, sum({"junk"}), true},
    {"unknown_in_keeps_trashed", "in:elsewhere", "inbox", false, sum({"trashed"}), true},
    {"in_archived", "in:archived", "inbox", false, sum({"archive", "inbox"}), false},
    {"unread_flag_narrows_view", "is:unread", "inbox", false, sum({"inbox"}), false},
    {"unread_flag_passes", "is:unread", "inbox", false, sum({"inbox", "unread"}), true},
    {"flags_do_not_make_global", "is:starred", "inbox", false, sum({"archive", "flagged"}), false},
    {"starred_flag", "is:starred", "inbox", false, sum({"inbox"}), false},
    {"attach_flag_decides", "has:attachment", "inbox", false, sum({"inbox", "attach"}), true},
    {"attach_flag_refuses", "has:attachment", "inbox", false, sum({"inbox"}), false},
    {"no_such_view", "", "elsewhere", false, sum({"inbox"}), false},
};

class Filter : public testing::TestWithParam<FilterCase> {};
TEST_P(Filter, Matches) {
  const FilterCase& c = GetParam();
  // Runs the whole chain: the query text is parsed, combined with the view into a filter, and the
  // filter is applied to the summary.
  EXPECT_EQ(thread_matches_query(make_filter(parse_search_query(c.query), c.view, c.folder_view), c.t), c.want)
      << c.query << " in " << c.view;
}
INSTANTIATE_TEST_SUITE_P(Convs, Filter, testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrel::convs
