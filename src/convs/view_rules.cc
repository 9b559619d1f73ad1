/*
 * Decides from one conversation summary which views hold it, which state text it shows and whether
 * a list call keeps it. make_filter turns a search query into a ThreadFilter, and
 * thread_matches_query applies it: folder and view rules first, then the flag tests. A global
 * search maps its in: words to view names and tests them with thread_in_view, so searches and
 * views share one set of rules. Nothing here keeps state between calls.
 */
#include "convs/view_rules.h"

#include <optional>

namespace tovrel::convs {
namespace {

// The inbox wins over junk: a summary with both set does not count as spam.
bool is_spam(const db::ThreadSum& t) { return t.junk && !t.inbox; }

// The view an in: value of the search names, or none for a value it does not know.
std::optional<std::string_view> view_of_folder_word(std::string_view word) {
  if (word == "bin" || word == "trash" || word == "deleted") return "trash";
  if (word == "done" || word == "archive" || word == "archived") return "done";
  if (word == "spam" || word == "junk") return "spam";
  if (word == "sent") return "sent";
  if (word == "inbox") return "inbox";
  if (word == "snoozed") return "snoozed";
  return std::nullopt;
}

}  // namespace

// The order of the tests settles overlaps: with inbox and archive both set, the answer is "inbox".
std::string_view thread_state_name(const db::ThreadSum& t) {
  if (t.trashed) return "trash";
  if (is_spam(t)) return "spam";
  if (t.inbox) return t.snoozed ? "snoozed" : "inbox";
  if (t.archive) return "done";
  if (t.other) return "folder";
  if (t.sent) return "sent";
  return "done";
}

bool thread_in_view(const db::ThreadSum& t, std::string_view view) {
  if (view == "inbox") return t.inbox && !t.snoozed;
  if (view == "snoozed") return t.inbox && t.snoozed;
  if (view == "done") return t.archive && !t.inbox && !t.junk;
  if (view == "sent") return t.sent && !t.junk;
  if (view == "spam") return is_spam(t);
  if (view == "trash") return t.trashed;
  if (view == "pinned") return t.flagged && !t.trashed && (!t.junk || t.inbox);
  return false;
}

ThreadFilter make_filter(const SearchQuery& query, std::string_view view, bool folder_view) {
  // The view name is copied into a string the filter owns, so the filter does not depend on the
  // caller's buffer.
  return ThreadFilter{.folder_view = folder_view,
                      .global = is_global(query),
                      .folders = query.folders,
                      .view = std::string(view),
                      .unread = query.unread,
                      .flagged = query.flagged,
                      .has_attach = query.has_attach};
}

bool thread_matches_query(const ThreadFilter& f, const db::ThreadSum& t) {
  if (!f.folder_view) {
    if (f.global) {
      if (f.folders.empty()) {
        if (is_spam(t) || t.trashed) return false;
      } else {
        for (const std::string& word : f.folders) {
          const auto view = view_of_folder_word(word);
          // A word without a view is passed over, yet it still makes the list non-empty, so the
          // spam and trash exclusion above does not apply. With "sent" and "inbox" both given, a
          // conversation has to pass both tests.
          if (view && !thread_in_view(t, *view)) return false;
        }
      }
    } else if (!thread_in_view(t, f.view)) {
      return false;
    }
  }
  if (f.unread && !t.unread) return false;
  if (f.flagged && !t.flagged) return false;
  if (f.has_attach) return t.attach;
  return true;
}

}  // namespace tovrel::convs
