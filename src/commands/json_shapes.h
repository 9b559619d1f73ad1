// The JSON shapes of the bridge's answers: one encoder per shape, keys in the order the page
// reads them. The layers below answer C++ values; only the commands turn them into JSON, so
// a shape is written in one place whichever command answers it.
//
//   ConvList      global convs total exact
//   ConvSummary   id acc from email subject snippet date count unread pinned attach state
//                 snooze cc draft labels[{name display}]
//   ViewCounts    inbox pinned snoozed done(0) drafts sent(0) spam unread{account id: count}
//   ThreadView    id acc subject state snooze pinned imagesAllowed messages draft([id, snippet]
//                 or null)
//   ThreadMessage id messageId fromName fromEmail to cc date text html(or null) rich
//                 attachments isSelf pending outbox partial inline
//   Addr          name email
//   AttMeta       index name size mime
//   FolderEntry   name display depth unread (the folder list is an array of them)
//   Contact       name email (the suggestions are an array of them)
//   StorageStats  bytes messages
//   Template      id name subject bodyHtml attachments[FileAtt]
//   FileAtt       path name size
//   ReleaseNote   version items[text] (the changelog is an array of them)
//   ProviderAvailability  {provider id: bool, ...} in the provider table's order
//   SignedIn      email name
//   Draft         the draft record's own JSON (drafts/draft.h), or null
//
// The answers the page waits on most (the conversation list, the thread, the counts, the
// folders) are also written straight as text through lib/json_writer.h, without the tree:
// the *_text encoders give byte for byte the dump() of their *_json twins, which stay as the
// shape's reference (the tests compare the two) and for callers that need a value.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "convs/contacts.h"
#include "convs/conv_list.h"
#include "convs/folder_list.h"
#include "convs/list_rows.h"
#include "convs/thread_view.h"
#include "convs/view_counts.h"
#include "db/maintenance.h"
#include "drafts/draft.h"
#include "lib/error.h"
#include "lib/json_writer.h"
#include "lib/parsed_message.h"
#include "oauth/client_config.h"
#include "oauth/sign_in.h"
#include "templates/file_att.h"
#include "templates/template_store.h"
#include "updater/release_notes.h"

namespace tovrel::commands {

nlohmann::ordered_json conv_list_json(const convs::ConvList& list);
nlohmann::ordered_json conv_summary_json(const convs::ConvSummary& row);
nlohmann::ordered_json view_counts_json(const convs::ViewCounts& counts);
nlohmann::ordered_json thread_view_json(const convs::ThreadView& view);
nlohmann::ordered_json thread_message_json(const convs::ThreadMessage& m);
nlohmann::ordered_json addr_list_json(const std::vector<Addr>& list);
nlohmann::ordered_json att_meta_list_json(const std::vector<AttMeta>& list);
nlohmann::ordered_json folder_list_json(const std::vector<convs::FolderEntry>& folders);
nlohmann::ordered_json contact_list_json(const std::vector<convs::Contact>& contacts);
nlohmann::ordered_json storage_stats_json(const db::StorageStats& s);
nlohmann::ordered_json template_json(const templates::Template& t);
nlohmann::ordered_json file_att_json(const templates::FileAtt& f);
nlohmann::ordered_json file_att_list_json(const std::vector<templates::FileAtt>& list);
nlohmann::ordered_json release_notes_json(const std::vector<updater::ReleaseNote>& notes);
nlohmann::ordered_json oauth_availability_json(const std::vector<oauth::ProviderAvailability>& providers);
nlohmann::ordered_json signed_in_json(const oauth::SignedIn& who);
Result<nlohmann::ordered_json> draft_json(const std::optional<drafts::Draft>& draft);

JsonText conv_list_text(const convs::ConvList& list);
JsonText view_counts_text(const convs::ViewCounts& counts);
JsonText thread_view_text(const convs::ThreadView& view);
JsonText folder_list_text(const std::vector<convs::FolderEntry>& folders);

}  // namespace tovrel::commands
