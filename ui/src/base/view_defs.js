// The sidebar's eight views with their titles, icons and empty-list texts, the folder view's
// texts, the state labels of search results, and the list title of a view key (no DOM).
import { folderOf } from "./ids.js";

export const VIEWS = [
  {
    key: "inbox",
    title: "Inbox",
    icon: "inbox",
    emptyTitle: "All clear",
    emptyText: "Nothing left in your inbox. New mail from all your accounts shows up here.",
  },
  {
    key: "pinned",
    title: "Starred",
    icon: "star",
    emptyTitle: "No starred conversations",
    emptyText: "Star a conversation to find it here, also after Done. Stars from Gmail show up here too.",
  },
  {
    key: "snoozed",
    title: "Snoozed",
    icon: "clock",
    emptyTitle: "Nothing snoozed",
    emptyText: "Snooze a conversation and it comes back when you need it.",
  },
  {
    key: "done",
    title: "Archived",
    icon: "archive",
    emptyTitle: "Nothing archived yet",
    emptyText: "Conversations you mark as done are kept here.",
  },
  {
    key: "drafts",
    title: "Drafts",
    icon: "file",
    emptyTitle: "No drafts",
    emptyText: "Messages you start writing are saved here automatically.",
  },
  {
    key: "sent",
    title: "Sent",
    icon: "send",
    emptyTitle: "No sent mail",
    emptyText: "Mail you send from any account appears here.",
  },
  { key: "spam", title: "Spam", icon: "spam", emptyTitle: "No spam", emptyText: "Nothing suspicious right now." },
  {
    key: "trash",
    title: "Trash",
    icon: "trash",
    emptyTitle: "Trash is empty",
    emptyText: "Deleted conversations stay here until you empty Trash.",
  },
];
export const FOLDER_VIEW = {
  icon: "folder",
  emptyTitle: "This folder is empty",
  emptyText: "Nothing in this folder right now.",
};

// The views that carry a count in the sidebar, by their key in the counts.
export const COUNTED = new Set(["inbox", "snoozed", "drafts"]);

// The five views offered under an expanded account.
export const SUBVIEWS = [
  { key: "inbox", title: "Inbox" },
  { key: "done", title: "Archived" },
  { key: "sent", title: "Sent" },
  { key: "spam", title: "Spam" },
  { key: "trash", title: "Trash" },
];

export const STATE_LABELS = {
  done: "Archived",
  snoozed: "Snoozed",
  spam: "Spam",
  trash: "Trash",
  sent: "Sent",
  draft: "Draft",
  folder: "Folder",
};

export const viewOf = (key) => VIEWS.find((v) => v.key === key) || null;

// The list's title for a view key: "Search results" for a search over all mail; a folder's
// shown name from its loaded list, else the last segment of its server name.
export function viewTitle(key, isGlobal, folders) {
  if (isGlobal) return "Search results";
  const f = folderOf(key);
  if (f) {
    const known = (folders[f.acc] || []).find((x) => x.name === f.folder);
    if (known) return known.display;
    const parts = f.folder.split(/[./]/);
    return parts[parts.length - 1];
  }
  const v = viewOf(key);
  return v ? v.title : "Mail";
}
