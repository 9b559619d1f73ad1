// Owners for libetpan's results, so that every path frees them: a command's answer is handed
// to one of these the moment libetpan returns it.
#pragma once

#include <libetpan/libetpan.h>

#include <memory>

namespace tovrel::imap {

template <auto Fn>
struct EtpanDeleter {
  void operator()(auto* p) const { Fn(p); }
};

using CapabilityPtr = std::unique_ptr<mailimap_capability_data, EtpanDeleter<mailimap_capability_data_free>>;
using ListResultPtr = std::unique_ptr<clist, EtpanDeleter<mailimap_list_result_free>>;    // of mailimap_mailbox_list
using FetchListPtr = std::unique_ptr<clist, EtpanDeleter<mailimap_fetch_list_free>>;      // of mailimap_msg_att
using SearchResultPtr = std::unique_ptr<clist, EtpanDeleter<mailimap_search_result_free>>;  // of uint32_t
using ImapSetPtr = std::unique_ptr<mailimap_set, EtpanDeleter<mailimap_set_free>>;
using FetchTypePtr = std::unique_ptr<mailimap_fetch_type, EtpanDeleter<mailimap_fetch_type_free>>;
using FetchAttPtr = std::unique_ptr<mailimap_fetch_att, EtpanDeleter<mailimap_fetch_att_free>>;
using SearchKeyPtr = std::unique_ptr<mailimap_search_key, EtpanDeleter<mailimap_search_key_free>>;
using ResponsePtr = std::unique_ptr<mailimap_response, EtpanDeleter<mailimap_response_free>>;
using SelectionInfoPtr = std::unique_ptr<mailimap_selection_info, EtpanDeleter<mailimap_selection_info_free>>;

}  // namespace tovrel::imap
