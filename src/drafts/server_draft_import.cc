/*
 * Turns raw message bytes into a Draft and can store it in the database. The bytes are read twice:
 * the parsed form supplies addresses, subject, bodies and attachment metadata, while the opened
 * GMime message supplies the Bcc list and the attachment bytes. store_server_draft runs the
 * import, the draft row and the record of the server copy in that order, inside one transaction.
 */
#include "drafts/server_draft_import.h"

#include <fmt/format.h>
#include <gmime/gmime.h>

#include "db/drafts.h"
#include "db/reply_refs.h"
#include "drafts/draft_store.h"
#include "drafts/import_text.h"
#include "drafts/text_bits.h"
#include "lib/clock.h"
#include "parse/message.h"
#include "parse/structure.h"
#include "platform/atomic_file.h"
#include "platform/private_files.h"
#include "templates/unique_file_name.h"

namespace tovrel::drafts {
namespace {

std::string joined(const std::vector<Addr>& addrs) {
  std::string out;
  for (const auto& text : format_address_list(addrs)) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

// A null message or an absent list gives an empty result. Group addresses are passed over because
// they have no mailbox address of their own, and a missing display name becomes "" since a
// std::string must not be built from null.
std::vector<Addr> bcc_of(GMimeMessage* message) {
  std::vector<Addr> out;
  InternetAddressList* list = message ? g_mime_message_get_bcc(message) : nullptr;
  for (int i = 0; list && i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
    const char* name = internet_address_get_name(a);
    out.push_back({name ? name : "", internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))});
  }
  return out;
}

// Tries the In-Reply-To ids in order, then References from the end, where the nearest ancestor
// stands. With references a, b, c of which only a and b are known, the draft joins the thread of
// b.
std::optional<std::string> thread_of(db::Connection& conn, std::int64_t account, const ParsedMessage& m) {
  auto lookup = [&](const std::string& id) -> std::optional<std::string> {
    // A failed lookup counts as an unknown id, so the search goes on to the next one.
    auto r = db::thread_of_message_id(conn, account, id);
    return r ? *r : std::nullopt;
  };
  for (const auto& id : m.in_reply_to) {
    if (auto t = lookup(id)) return t;
  }
  for (auto it = m.refs.rbegin(); it != m.refs.rend(); ++it) {
    if (auto t = lookup(*it)) return t;
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<Draft>> import_server_draft(db::Connection& conn, std::int64_t account, std::string_view raw,
                                                 const std::filesystem::path& files_dir) {
  auto parsed = parse::parse_message(raw, {.fallback_date = unix_time_now(), .embed_images = true});
  // Unparsable input is an empty result and not an error; store_server_draft answers false for it.
  if (!parsed) return std::nullopt;
  auto mime = parse::open_message(raw);

  Draft d;
  d.acc = account;
  if (auto thread = thread_of(conn, account, *parsed)) {
    d.mode = "reply";
    d.conv = fmt::format("{}:{}", account, *thread);
  } else {
    d.mode = "new";
  }
  d.to = joined(parsed->to);
  d.cc = joined(parsed->cc);
  d.bcc = joined(bcc_of(mime.get()));
  d.subject = parsed->subject;
  d.body_html = parsed->html ? *parsed->html : text_lines_to_html(parsed->text);
  d.body_text = parsed->text;

  if (!parsed->attachments.empty() && mime) {
    const auto parts = parse::classify_parts(mime.get());
    // The random half keeps two imports with the same clock value in separate folders. The folder
    // is only created in the loop, so a message with nothing to write leaves none behind.
    const auto folder = files_dir / fmt::format("{}-{:08x}", unix_time_now(), random_u32());
    for (const auto& meta : parsed->attachments) {
      // The index points into the list from classify_parts; metadata without a matching part is
      // skipped.
      if (meta.index >= parts.attachments.size()) continue;
      const std::string bytes = parse::decoded_part_bytes(parts.attachments[meta.index]);
      if (auto made = platform::create_private_dir(folder); !made)
        return fail(fmt::format("Cannot create {}: {}", folder.string(), error_text(made.error())));
      const std::string name = templates::unique_file_name(folder, meta.name);
      const auto path = folder / name;
      auto written = platform::write_file_atomically(
          path, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 0600);
      if (!written) return fail(fmt::format("Cannot write {}", path.string()));
      d.attachments.push_back({path.string(), name, bytes.size()});
    }
  }
  return d;
}

Result<bool> store_server_draft(db::Connection& conn, std::int64_t account, std::string_view raw,
                                const std::filesystem::path& files_dir, std::int64_t local_id, std::string_view mid,
                                std::uint32_t uid) {
  return within_transaction(conn, [&]() -> Result<bool> {
    auto draft = TOVREL_TRY(import_server_draft(conn, account, raw, files_dir));
    if (!draft) return false;
    // The import leaves the id at 0, so it must be set before storing. The id that store_draft
    // returns is used afterwards, because a new draft has no other.
    draft->id = local_id;
    const auto id = TOVREL_TRY(store_draft(conn, *draft));
    TOVREL_TRY(db::set_draft_server_copy(conn, id, mid, account, uid));
    return true;
  });
}

}  // namespace tovrel::drafts
