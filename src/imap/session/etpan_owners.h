// Owners for libetpan's results, so that every path frees them: a command's answer is handed
// to one of these the moment libetpan returns it.
#pragma once

#include <libetpan/libetpan.h>

#include <memory>

#include "lib/deleter.h"

namespace tovrel::imap {

using CapabilityPtr = std::unique_ptr<mailimap_capability_data, Deleter<mailimap_capability_data_free>>;
using NamespacePtr = std::unique_ptr<mailimap_namespace_data, Deleter<mailimap_namespace_data_free>>;
using ListResultPtr = std::unique_ptr<clist, Deleter<mailimap_list_result_free>>;      // of mailimap_mailbox_list
using FetchListPtr = std::unique_ptr<clist, Deleter<mailimap_fetch_list_free>>;        // of mailimap_msg_att
using SearchResultPtr = std::unique_ptr<clist, Deleter<mailimap_search_result_free>>;  // of uint32_t
using ImapSetPtr = std::unique_ptr<mailimap_set, Deleter<mailimap_set_free>>;
using FetchTypePtr = std::unique_ptr<mailimap_fetch_type, Deleter<mailimap_fetch_type_free>>;
using FetchAttPtr = std::unique_ptr<mailimap_fetch_att, Deleter<mailimap_fetch_att_free>>;
using SearchKeyPtr = std::unique_ptr<mailimap_search_key, Deleter<mailimap_search_key_free>>;
using ResponsePtr = std::unique_ptr<mailimap_response, Deleter<mailimap_response_free>>;
using SelectionInfoPtr = std::unique_ptr<mailimap_selection_info, Deleter<mailimap_selection_info_free>>;

}  // namespace tovrel::imap
