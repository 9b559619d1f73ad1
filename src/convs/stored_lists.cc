/*
 * Reads stored JSON lists of addresses and attachments. Both public functions hand read_list a
 * reader for one element; it parses the text, runs the reader over the array and gives up the
 * whole list at the first element refused. Callers therefore cannot tell a broken list from an
 * empty one.
 */
#include "convs/stored_lists.h"

#include <optional>

#include "lib/json_strict.h"

namespace tovrel::convs {
namespace {

using nlohmann::json;

std::optional<Addr> read_addr(const json& e) {
  if (e.is_object()) {
    auto name = e.find("name");
    auto email = e.find("email");
    if (name == e.end() || email == e.end() || !name->is_string() || !email->is_string()) return std::nullopt;
    return Addr{name->get<std::string>(), email->get<std::string>()};
  }
  // The size is checked before indexing because operator[] on a const json array does no bounds
  // check.
  if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string())
    return Addr{e[0].get<std::string>(), e[1].get<std::string>()};
  return std::nullopt;
}

std::optional<AttMeta> att_of(const json& index, const json& name, const json& size, const json& mime) {
  // The JSON library stores parsed non-negative integers as unsigned, so -1 and 2.0 are both
  // refused.
  if (!index.is_number_unsigned() || !name.is_string() || !size.is_number_unsigned() || !mime.is_string())
    return std::nullopt;
  return AttMeta{index.get<std::uint64_t>(), name.get<std::string>(), size.get<std::uint64_t>(),
                 mime.get<std::string>()};
}

std::optional<AttMeta> read_att(const json& e) {
  if (e.is_object()) {
    auto index = e.find("index"), name = e.find("name"), size = e.find("size"), mime = e.find("mime");
    if (index == e.end() || name == e.end() || size == e.end() || mime == e.end()) return std::nullopt;
    return att_of(*index, *name, *size, *mime);
  }
  // The order is index, name, size, mime: [0, "a.pdf", 1200, "application/pdf"] gives index 0 and
  // size 1200.
  if (e.is_array() && e.size() == 4) return att_of(e[0], e[1], e[2], e[3]);
  return std::nullopt;
}

// Every element through `read`, or nothing at all when the text or one element does not read.
template <class T>
std::vector<T> read_list(std::string_view text, std::optional<T> (*read)(const json&)) {
  auto value = parse_json_strict(text);
  if (!value || !value->is_array()) return {};
  std::vector<T> out;
  for (const json& e : *value) {
    auto item = read(e);
    // Drops the elements already read, so two good entries followed by a bad one give an empty
    // list.
    if (!item) return {};
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

std::vector<Addr> parse_addr_list(std::string_view json_text) { return read_list<Addr>(json_text, read_addr); }

std::vector<AttMeta> parse_att_meta(std::string_view json_text) { return read_list<AttMeta>(json_text, read_att); }

}  // namespace tovrel::convs
