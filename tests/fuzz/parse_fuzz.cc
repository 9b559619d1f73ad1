// libFuzzer target: arbitrary bytes as a fetched message, and as the texts the parser's rules
// read. Besides the sanitizers' own findings, a text that leaves the parser as invalid UTF-8 or
// a snippet over its length stops the run: both would reach the store and the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/message_ids.h"
#include "lib/utf8.h"
#include "parse/html_text.h"
#include "parse/message.h"
#include "parse/rich_html.h"
#include "parse/snippet.h"

namespace {

using namespace tovrel;

void require(bool ok) {
  if (!ok) std::abort();
}

void require_text(const std::string& s) { require(utf8::is_valid(s)); }

void check(const ParsedMessage& m) {
  for (const std::string* s : {&m.from_name, &m.from_email, &m.subject, &m.snippet, &m.text}) require_text(*s);
  if (m.message_id) require(!m.message_id->empty() && utf8::is_valid(*m.message_id));
  if (m.html) require_text(*m.html);
  for (const auto* list : {&m.in_reply_to, &m.refs})
    for (const std::string& id : *list) require(!id.empty() && utf8::is_valid(id));
  for (const auto* list : {&m.to, &m.cc}) {
    for (const Addr& a : *list) {
      require(!a.email.empty());
      require_text(a.name);
      require_text(a.email);
    }
  }
  for (const AttMeta& a : m.attachments) {
    require(!a.name.empty() && utf8::is_valid(a.name));
    require(a.mime.find('/') != std::string::npos && utf8::is_valid(a.mime));
  }
  require(utf8::length(m.snippet) <= parse::kSnippetChars + 1);
  require(m.rich == (m.html && parse::is_rich_html(*m.html)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // The last byte chooses embedding, so both paths see every kind of input.
  const bool embed = size > 0 && (data[size - 1] & 1) != 0;
  if (auto m = parse::parse_message(raw, parse::ParseOptions{.fallback_date = 1, .embed_images = embed})) check(*m);

  const std::string text = utf8::make_valid(raw);
  require_text(parse::html_to_text(text));
  require_text(parse::make_snippet(text, 40));
  (void)parse::is_rich_html(raw);
  for (const std::string& id : message_id_list(text)) require(!id.empty());
  if (auto id = message_id_from_header_block(raw)) require(!id->empty() && utf8::is_valid(*id));
  return 0;
}
