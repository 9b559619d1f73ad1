#include "oauth/callback.h"

#include <fmt/format.h>

#include "lib/utf8.h"
#include "oauth/url_encoding.h"

namespace tovrel::oauth {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The n-th (0-based) whitespace-separated word of `text`, or empty.
std::string_view word(std::string_view text, int n) {
  std::size_t i = 0;
  for (int k = 0;; ++k) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) return {};
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (k == n) return text.substr(start, i - start);
  }
}

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

std::map<std::string, std::string> parse_callback_query(std::string_view request_text) {
  const std::string text = utf8::make_valid(request_text);
  std::string_view target = word(text, 1);
  if (target.empty()) target = "/";
  std::map<std::string, std::string> query;
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return query;
  std::string_view rest = target.substr(q + 1);
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      query.insert_or_assign(std::string(piece.substr(0, eq)), decode_query_value(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return query;
}

CallbackVerdict judge_callback(const std::map<std::string, std::string>& query, std::string_view state) {
  const auto error = query.find("error");
  const auto code = query.find("code");
  if (error == query.end() && code == query.end()) return {CallbackVerdict::Kind::kNotACallback, {}};
  if (error != query.end()) {
    const auto description = query.find("error_description");
    return {CallbackVerdict::Kind::kCancelled,
            description != query.end() ? first_line(description->second) : error->second};
  }
  const auto got = query.find("state");
  if (got == query.end() || got->second != state) return {CallbackVerdict::Kind::kNotOurs, {}};
  return {CallbackVerdict::Kind::kCode, code->second};
}

std::string oauth_result_page(std::string_view title, std::string_view text) {
  const std::string document = fmt::format(
      "<!doctype html><meta charset=utf-8><title>Tovrel</title>"
      "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
      "font:15px -apple-system,Segoe UI,Roboto,sans-serif;background:#0e1117;color:#e8eaed\">"
      "<div style=\"text-align:center\">"
      "<div style=\"font-size:22px;font-weight:600;margin-bottom:8px\">tov<span "
      "style=\"color:#3ddc97\">rel</span></div>"
      "<b>{}</b><p style=\"color:#a6adb9\">{}</p></div></body>",
      title, text);
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
      document.size(), document);
}

}  // namespace tovrel::oauth
