#include "db/message_json.h"

#include <nlohmann/json.hpp>

namespace tovrel::db {
namespace {

// Texts are valid UTF-8 by the parser's contract; should one slip through, a replacement
// character is better than an exception out of the store.
std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string addr_list_to_json(const std::vector<Addr>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const Addr& a : list) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["name"] = a.name;
    o["email"] = a.email;
    arr.push_back(std::move(o));
  }
  return dump(arr);
}

std::string att_meta_list_to_json(const std::vector<AttMeta>& list) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const AttMeta& a : list) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["index"] = a.index;
    o["name"] = a.name;
    o["size"] = a.size;
    o["mime"] = a.mime;
    arr.push_back(std::move(o));
  }
  return dump(arr);
}

std::string format_address(const Addr& addr) {
  if (addr.name.empty()) return addr.email;
  return addr.name + " <" + addr.email + ">";
}

}  // namespace tovrel::db
