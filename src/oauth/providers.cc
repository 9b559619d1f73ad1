#include "oauth/providers.h"

#include <array>

namespace tovrel::oauth {
namespace {

constexpr std::string_view kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
constexpr std::string_view kMicrosoftAuthUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
constexpr std::string_view kMicrosoftTokenUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/token";

// Google's one scope covers IMAP and SMTP. Microsoft asks for consent to IMAP, SMTP and
// Graph Mail.Send at once, but the tokens of the code exchange and of ordinary refreshes are
// for IMAP and SMTP only: an access token can carry the permissions of one resource.
constexpr OAuthProvider kBuiltIn[] = {
    {
        .id = "google",
        .name = "Google",
        .auth_url = kGoogleAuthUrl,
        .token_url = kGoogleTokenUrl,
        .scope = "https://mail.google.com/ openid email profile",
        .auth_params = "&access_type=offline&prompt=consent",
        .redirect_host = "127.0.0.1",
        .token_scope = std::nullopt,
    },
    {
        .id = "microsoft",
        .name = "Microsoft",
        .auth_url = kMicrosoftAuthUrl,
        .token_url = kMicrosoftTokenUrl,
        .scope = "https://outlook.office.com/IMAP.AccessAsUser.All "
                 "https://outlook.office.com/SMTP.Send "
                 "https://graph.microsoft.com/Mail.Send "
                 "offline_access openid email profile",
        .auth_params = "&prompt=select_account",
        .redirect_host = "localhost",
        .token_scope = "https://outlook.office.com/IMAP.AccessAsUser.All "
                       "https://outlook.office.com/SMTP.Send "
                       "offline_access openid email profile",
    },
};
constexpr std::size_t kCount = std::size(kBuiltIn);

// The table in use: the built-in one, with the endpoints a test put in place. The texts the
// overridden records point into live in `test_urls`.
struct Table {
  std::array<OAuthProvider, kCount> providers{kBuiltIn[0], kBuiltIn[1]};
  std::array<std::string, kCount * 2> test_urls;  // auth, token of each provider
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

std::span<const OAuthProvider> oauth_providers() { return table().providers; }

const OAuthProvider* find_oauth_provider(std::string_view id) {
  for (const OAuthProvider& p : oauth_providers()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

void use_oauth_endpoints_for_testing(std::string_view provider_id, std::string auth_url, std::string token_url) {
  Table& t = table();
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kBuiltIn[i].id != provider_id) continue;
    t.test_urls[2 * i] = std::move(auth_url);
    t.test_urls[2 * i + 1] = std::move(token_url);
    const std::string& a = t.test_urls[2 * i];
    const std::string& b = t.test_urls[2 * i + 1];
    t.providers[i].auth_url = a.empty() ? kBuiltIn[i].auth_url : std::string_view(a);
    t.providers[i].token_url = b.empty() ? kBuiltIn[i].token_url : std::string_view(b);
  }
}

}  // namespace tovrel::oauth
