// The two claims the sign-in reads from an OpenID Connect id token.
#pragma once

#include <string>
#include <string_view>

namespace tovrel::oauth {

struct IdTokenClaims {
  // `email` when it is a text holding "@", else `preferred_username` when it is such a text
  // (Microsoft work accounts often have only that), lower-cased; empty when neither is, or
  // when the token cannot be read at all.
  std::string email;
  std::string name;  // `name` when it is a text, else empty
};

// Decodes the token's payload, the part after its first ".", as base64url without padding
// and then as a JSON object. The signature is not checked: the token comes straight from the
// token endpoint over TLS.
IdTokenClaims read_id_token_claims(std::string_view id_token);

}  // namespace tovrel::oauth
