#include "oauth/id_token.h"

#include "lib/json_strict.h"
#include "lib/text.h"
#include "oauth/base64url.h"

namespace tovrel::oauth {
namespace {

const std::string* text_claim(const nlohmann::json& claims, const char* key) {
  auto it = claims.find(key);
  if (it == claims.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

IdTokenClaims read_id_token_claims(std::string_view id_token) {
  IdTokenClaims out;
  const std::size_t first = id_token.find('.');
  if (first == std::string_view::npos) return out;
  std::string_view payload = id_token.substr(first + 1);
  payload = payload.substr(0, payload.find('.'));

  const std::optional<std::string> json_text = base64url_decode(payload);
  if (!json_text) return out;
  const auto claims = parse_json_strict(*json_text);
  if (!claims || !claims->is_object()) return out;

  for (const char* key : {"email", "preferred_username"}) {
    const std::string* v = text_claim(*claims, key);
    if (v != nullptr && v->find('@') != std::string::npos) {
      out.email = to_lower(*v);
      break;
    }
  }
  if (const std::string* name = text_claim(*claims, "name")) out.name = *name;
  return out;
}

}  // namespace tovrel::oauth
