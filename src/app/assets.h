// The interface files as the web view asks for them: looked up in the table the build embeds
// (lib/asset_table.h), decompressed on each request (nothing is cached), and HTML answers
// sent under the page's content-security policy.
//
// All of it reads constant data and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::assets {

struct ServedAsset {
  std::string key;                 // the table key that answered, e.g. "/index.html"
  std::string body;                // plain (decompressed) bytes
  std::string content_type;        // by the key's extension; "application/octet-stream" when unknown
  std::optional<std::string> csp;  // the Content-Security-Policy header value for HTML answers
};

// The plain bytes of a table key ("/app.js"), or none. The key must match exactly: no query,
// no missing leading "/". A stream that fails to decode also answers none.
std::optional<std::string> asset_bytes(std::string_view key);

// The script-src hashes of a page: those of every script file of the table, in table order.
// No page has hashes of its own, since none carries an inline script.
std::vector<std::string> script_hashes();

// Answers a request path of the page. The query ("?") and fragment ("#") are cut off, a
// trailing "/" is dropped and an empty path means "index.html"; then the path itself, the path
// + ".html", the path + "/index.html" and at last "/index.html" are tried. So a name the page
// never uses answers the page itself; only a table without /index.html answers none.
std::optional<ServedAsset> serve(std::string_view request_path);

// The Content-Security-Policy of an HTML answer: seven directives joined by "; ", with
// script-src reading "'self'" followed by script_hashes().
std::string content_security_policy();

}  // namespace tovrel::assets
