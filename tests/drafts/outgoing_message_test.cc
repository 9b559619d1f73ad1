// Assembled messages read back by two independent readers, GMime and Python's email package;
// the address parser's refusals; the HTML body's pictures and wrapper.
#include "drafts/outgoing_message.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/migrations.h"
#include "drafts/address_list.h"
#include "drafts/draft_store.h"
#include "drafts/html_body.h"
#include "harness/child_process.h"
#include "harness/store_fixture.h"
#include "harness/temp_dir.h"
#include "lib/base64.h"
#include "parse/message.h"

namespace tovrel::drafts {
namespace {

// What a reader saw: the header values decoded, addresses as "name|email", and the MIME tree
// depth first, multiparts as their type, leaves as "type|filename|cid|disposition|hex bytes".
struct Reading {
  // Both readers squeeze in_reply_to and references, so a folded header compares equal to an
  // unfolded one. message_id keeps its angle brackets.
  std::string subject, in_reply_to, references, message_id;
  // header_names are lower case, in wire order, without the content-* ones. Order counts in all
  // six lists, since vectors compare element by element.
  std::vector<std::string> from, to, cc, bcc, header_names, leaves;
  // The comparison takes in all fields, so a field added here has to be filled by both readers or
  // the two readings will differ.
  bool operator==(const Reading&) const = default;
};

// GoogleTest finds this by argument lookup when an EXPECT_EQ on two Readings fails, so it must
// stay in the namespace of Reading.
void PrintTo(const Reading& r, std::ostream* os) {
  *os << "subject=" << r.subject << " irt=" << r.in_reply_to << " refs=" << r.references << " mid=" << r.message_id;
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"from", &r.from},    {"to", &r.to}, {"cc", &r.cc}, {"bcc", &r.bcc}, {"headers", &r.header_names},
      {"leaves", &r.leaves}};
  for (auto [name, list] : lists) {
    *os << "\n" << name << ":";
    // Cut at 200 characters because a leaf carries its body in hex: the 3000-letter text of the
    // plain case alone would print over 6000 digits.
    for (const auto& v : *list) *os << " [" << v.substr(0, 200) << "]";
  }
}

// The message's own headers; the MIME headers of its top part are read with the tree.
bool is_message_header(const std::string& name) { return !name.starts_with("content-"); }

// Turns each run of blanks into one space and drops those at both ends, which undoes header
// folding: "<a@x>\r\n <b@x>" becomes "<a@x> <b@x>".
std::string squeeze(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // An empty out means a leading blank, and a space at its end means the run has already been
    // written once. The loop below removes the one space that may remain at the end.
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Two lower-case digits per byte, so a body with NULs or a '|' can stand in a leaf string without
// breaking its fields.
std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The unsigned type matters for bytes from 0x80 up: 0x89 must give indexes 8 and 9, where a
  // signed char would give a negative index for c >> 4.
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Reverses hex() for the bytes the Python script reports. An odd digit at the end is ignored, and
// std::stoi throws on a pair that does not start with a number.
std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

// The two readers differ in how they hand back the line ends of a text body (GMime keeps the
// wire's CR LF, Python gives LF); attachments and pictures are compared byte for byte.
std::string leaf_bytes(std::string_view type, std::string_view disposition, std::string bytes) {
  // An attached text file has a disposition and so keeps its line ends exactly as they were sent.
  if (!type.starts_with("text/") || !disposition.empty()) return bytes;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Drops a CR only when an LF follows; a lone CR stays and would show up as a difference.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gives the addresses in header order as "name|email". A null list, as for an absent header, gives
// an empty vector.
std::vector<std::string> gmime_addresses(InternetAddressList* list) {
  std::vector<std::string> out;
  for (int i = 0; list && i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    const char* name = internet_address_get_name(a);
    out.push_back(std::string(name ? name : "") + "|" + internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
  }
  return out;
}

// Appends a part and then its children, so a parent always stands before its parts. A
// multipart/alternative with two bodies adds three entries, and the tests index into that order.
void gmime_leaves(GMimeObject* part, std::vector<std::string>& out) {
  GMimeContentType* ct = g_mime_object_get_content_type(part);
  const std::string type =
      lower(std::string(g_mime_content_type_get_media_type(ct)) + "/" + g_mime_content_type_get_media_subtype(ct));
  // Multiparts must be handled before the lines below, which cast to GMimePart; a multipart is a
  // different GMime class.
  if (GMIME_IS_MULTIPART(part)) {
    out.push_back(type);
    for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(part)); ++i)
      gmime_leaves(g_mime_multipart_get_part(GMIME_MULTIPART(part), i), out);
    return;
  }
  // Each of these three is null when the part does not carry the value. Appending a null pointer
  // to a std::string is undefined, so null becomes an empty field.
  const char* filename = g_mime_part_get_filename(GMIME_PART(part));
  const char* cid = g_mime_object_get_content_id(part);
  const char* disposition = g_mime_object_get_disposition(part);
  out.push_back(type + "|" + (filename ? filename : "") + "|" + (cid ? cid : "") + "|" +
                (disposition ? lower(disposition) : "") + "|" +
                hex(leaf_bytes(type, disposition ? disposition : "", parse::decoded_part_bytes(part))));
}

Reading read_with_gmime(const std::string& raw) {
  auto msg = parse::open_message(raw);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. The early return below takes over that job.
  EXPECT_TRUE(msg);
  Reading r;
  if (!msg) return r;
  GMimeObject* top = GMIME_OBJECT(msg.get());
  const char* subject = g_mime_message_get_subject(msg.get());
  r.subject = subject ? subject : "";
  const char* irt = g_mime_object_get_header(top, "In-Reply-To");
  r.in_reply_to = squeeze(irt ? irt : "");
  const char* refs = g_mime_object_get_header(top, "References");
  r.references = squeeze(refs ? refs : "");
  const char* mid = g_mime_message_get_message_id(msg.get());
  // GMime returns the id without its angle brackets; they are put back to match the Python reading
  // and OutgoingMessage::message_id.
  r.message_id = mid ? std::string("<") + mid + ">" : "";
  r.from = gmime_addresses(g_mime_message_get_from(msg.get()));
  r.to = gmime_addresses(g_mime_message_get_to(msg.get()));
  r.cc = gmime_addresses(g_mime_message_get_cc(msg.get()));
  r.bcc = gmime_addresses(g_mime_message_get_bcc(msg.get()));
  // Walks the headers as they stand in the message, so the plain case can check their order as
  // well as their names.
  GMimeHeaderList* headers = g_mime_object_get_header_list(top);
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    auto name = lower(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)));
    if (is_message_header(name)) r.header_names.push_back(name);
  }
  gmime_leaves(g_mime_message_get_mime_part(msg.get()), r.leaves);
  return r;
}

// Writes the message to a file, has the script read it in a child process, and rebuilds a Reading
// from the JSON the script leaves in out.json. On output that does not parse, it records a failure
// and returns an empty Reading.
Reading read_with_python(const std::string& raw) {
  testing::TempDir dir;
  { std::ofstream(dir / "m.eml", std::ios::binary) << raw; }
  // The block above has already closed the stream, so the whole message is on disk before the
  // child opens it.
  testing::ChildProcess py(
      {"/usr/bin/env", "python3", TOVREL_TEST_SOURCE_DIR "/drafts/read_message.py", (dir / "m.eml").string()}, {},
      dir / "out.json");
  // The wait must come before out.json is opened, or the JSON could be read half written.
  EXPECT_EQ(py.wait(std::chrono::seconds(30)), 0);
  std::ifstream in(dir / "out.json");
  std::stringstream text;
  text << in.rdbuf();
  Reading r;
  // The last argument turns exceptions off: broken JSON comes back as a discarded value, and the
  // failure can then print the text that did not parse.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text.str();
  if (j.is_discarded()) return r;
  r.subject = j["subject"];
  r.in_reply_to = squeeze(j["in_reply_to"].get<std::string>());
  r.references = squeeze(j["references"].get<std::string>());
  r.message_id = squeeze(j["message_id"].get<std::string>());
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"from", &r.from}, {"to", &r.to}, {"cc", &r.cc}, {"bcc", &r.bcc}};
  // The addresses are taken as the script gives them, so the script has to write them as
  // "name|email" itself.
  for (auto [key, field] : lists)
    for (auto& a : j[key]) field->push_back(a);
  for (auto& h : j["header_names"]) {
    // Same lower-casing and same filter as on the GMime side; without them the two name lists
    // could not be equal.
    if (auto name = lower(h); is_message_header(name)) r.header_names.push_back(name);
  }
  for (auto& l : j["leaves"]) {
    // An entry with a "multipart" key stands for a container and holds its type; the others are
    // leaves with five fields.
    if (l.contains("multipart")) {
      r.leaves.push_back(l["multipart"]);
    } else {
      // The hex is decoded, passed through leaf_bytes and encoded again, so that text bodies from
      // both readers get the same line-end treatment.
      r.leaves.push_back(l["type"].get<std::string>() + "|" + l["filename"].get<std::string>() + "|" +
                         l["cid"].get<std::string>() + "|" + l["disposition"].get<std::string>() + "|" +
                         hex(leaf_bytes(l["type"].get<std::string>(), l["disposition"].get<std::string>(),
                                        unhex(l["hex"].get<std::string>()))));
    }
  }
  return r;
}

// Every line ends in CR LF and keeps within 998 octets.
void expect_wire_form(const std::string& raw) {
  // The ASSERTs below leave this function but not the test that called it, so the caller goes on
  // to read the message even after a failure here.
  std::size_t start = 0;
  while (start < raw.size()) {
    const auto lf = raw.find('\n', start);
    ASSERT_NE(lf, std::string::npos) << "the last line has no line end";
    // Makes lf - 1 a position inside this line. For an LF at the very start of the message, lf - 1
    // would wrap around.
    ASSERT_GT(lf, start) << "a bare LF at " << lf;
    EXPECT_EQ(raw[lf - 1], '\r') << "a bare LF at " << lf;
    // The line without its CR LF: for "ab\r\n" at start 0, lf is 3 and the length is 2. The 998
    // octets below are counted this way.
    const auto line = std::string_view(raw).substr(start, lf - 1 - start);
    EXPECT_EQ(line.find('\r'), std::string_view::npos) << "a bare CR in " << line.substr(0, 80);
    EXPECT_LE(line.size(), 998u);
    start = lf + 1;
  }
}

// The display name has both non-ASCII letters and double quotes; the plain case expects it back
// with the letters intact and the quotes gone. The domain is the one expected in new message ids.
db::Account account() {
  db::Account a;
  a.id = 1;
  a.display_name = "Jörg \"Jo\" Müller";
  a.email = "joerg@example.org";
  return a;
}

// Spells an expected leaf just as the readers do. The bytes are given raw and hexed here; for a
// text body they must use bare LF, as leaf_bytes leaves them.
std::string leaf(std::string_view type, std::string_view filename, std::string_view cid, std::string_view disposition,
                 std::string_view bytes) {
  return fmt::format("{}|{}|{}|{}|{}", type, filename, cid, disposition, hex(bytes));
}

// Made by the wrapper itself, so the cases using it check that the HTML arrives unchanged. The
// wrapper's own markup is checked in TheWrapperMarksSignatures.
const std::string kWrappedHi = wrap_html_body("<p>Hi</p>");

// Gives a case a directory of its own for attachment files. It has to live until the message is
// built, because a draft holds paths and not contents.
struct Fixture {
  testing::TempDir dir;
  std::string file(std::string_view name, std::string_view bytes) {
    const auto path = (dir / std::string(name)).string();
    // Writes by length, so NUL bytes are kept. The stream is a temporary and closes at the end of
    // this statement, before the path is handed out.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// One message to build and what must hold for it. The draft is made by a function because
// attachments need files in a Fixture that exists only while the case runs. check is called once
// per reader, so it must not depend on how one of them behaves.
struct Case {
  std::string name;
  std::function<Draft(Fixture&)> draft;
  std::optional<ReplyHeaders> reply;
  // Without an id the message is built for sending and gets a new one; with an id it takes the
  // drafts-folder form, which the two bcc cases tell apart.
  std::optional<std::string> message_id;
  std::function<void(const Reading&, const OutgoingMessage&)> check;
};

// The length is given because the text contains NULs: built from the literal alone, the string
// would end after 8 of its 16 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string kGif = std::string("GIF89a\x01\0\x01\0", 10);
// The base64 form of kPng, 24 characters for 16 bytes. The picture cases put this into the HTML
// and expect kPng back; kGifB64 and kGif pair up in the same way.
const std::string kPngB64 = "iVBORw0KGgoAAAANSUhEUg==";
const std::string kGifB64 = "R0lGODlhAQABAA==";

std::vector<Case> cases() {
  return {
      {"plain",
       [](Fixture&) {
         // The second text line has 3006 octets, far over the 998 allowed on the wire, so the body
         // passes expect_wire_form only if it is encoded for transfer.
         return Draft{.to = "Ann <ann@x.org>",
                      .subject = "Hello",
                      .body_html = "<p>Hi</p>",
                      .body_text = "Hello\nworld " + std::string(3000, 'x')};
       },
       std::nullopt, std::nullopt,
       [](const Reading& r, const OutgoingMessage& m) {
         EXPECT_EQ(r.subject, "Hello");
         EXPECT_EQ(r.from, (std::vector<std::string>{"Jörg Jo Müller|joerg@example.org"}));
         EXPECT_EQ(r.to, (std::vector<std::string>{"Ann|ann@x.org"}));
         // Plain text comes before HTML inside the alternative, and body_text is sent as given
         // although it differs from the text of the HTML.
         EXPECT_EQ(r.leaves,
                   (std::vector<std::string>{"multipart/alternative",
                                             leaf("text/plain", "", "", "", "Hello\nworld " + std::string(3000, 'x')),
                                             leaf("text/html", "", "", "", kWrappedHi)}));
         // An exact list: it also proves that no cc, bcc, in-reply-to or references header is
         // written when the draft has nothing for it.
         EXPECT_EQ(r.header_names, (std::vector<std::string>{"from", "subject", "message-id", "user-agent", "to",
                                                             "mime-version", "date"}));
         EXPECT_EQ(r.message_id, m.message_id);
         EXPECT_TRUE(m.message_id.ends_with("@example.org>"));
         EXPECT_EQ(m.envelope.sender, "joerg@example.org");
         EXPECT_EQ(m.envelope.recipients, (std::vector<std::string>{"ann@x.org"}));
       }},
      {"html with inline pictures",
       [](Fixture&) {
         // One picture stands in double quotes and one in single quotes; both forms must be taken
         // out of the HTML.
         return Draft{.to = "ann@x.org",
                      .body_html = "<img src=\"data:image/png;base64," + kPngB64 +
                                   "\"><img src='data:image/gif;base64," + kGifB64 + "'>"};
       },
       std::nullopt, std::nullopt,
       [](const Reading& r, const OutgoingMessage&) {
         // The checks below index up to 5. In this lambda the ASSERT returns from the check alone,
         // and the test goes on.
         ASSERT_EQ(r.leaves.size(), 6u);
         EXPECT_EQ(r.leaves[0], "multipart/alternative");
         EXPECT_EQ(r.leaves[2], "multipart/related");
         EXPECT_TRUE(r.leaves[3].starts_with("text/html|||"));
         // "image/png||" has 11 characters, so the id runs from 11 to the "|inline|" mark. An id
         // of 20 characters puts the mark at 31, and 31 - 11 gives 20.
         const auto cid1 = r.leaves[4].substr(std::string("image/png||").size(), r.leaves[4].find("|inline|") - 11);
         EXPECT_TRUE(cid1.starts_with("img1.") && cid1.ends_with("@tovrel")) << cid1;
         EXPECT_EQ(r.leaves[4], leaf("image/png", "", cid1, "inline", kPng));
         // Drops the five characters of "img1.", leaving the part that the ids of one message
         // share.
         const auto token = cid1.substr(5);
         EXPECT_EQ(r.leaves[5], leaf("image/gif", "", "img2." + token, "inline", kGif));
         const auto html = r.leaves[3];
         // The leaf holds the HTML in hex, so the text searched for is hexed too.
         EXPECT_NE(html.find(hex("src=\"cid:" + cid1 + "\"")), std::string::npos);
       }},
      {"attachments with non-ASCII and long names",
       [](Fixture& f) {
         // Long enough, with its 120 letters and non-ASCII characters, that the name cannot go
         // into a header as one plain short parameter. The upper-case ending must still give
         // application/pdf.
         const std::string long_name = "Überweisung für März – " + std::string(120, 'n') + " Ääkkönen.PDF";
         return Draft{.to = "ann@x.org",
                      .body_text = "see attached",
                      .attachments = {{f.file("a.pdf", std::string("%PDF-1.4\n\0\xff\r\n", 13)), long_name, 12},
                                      {f.file("b", "plain\n"), "notes.txt", 6}}};
       },
       std::nullopt, std::nullopt,
       [](const Reading& r, const OutgoingMessage&) {
         ASSERT_EQ(r.leaves.size(), 6u);
         EXPECT_EQ(r.leaves[0], "multipart/mixed");
         EXPECT_EQ(r.leaves[1], "multipart/alternative");
         // The bytes include a NUL, a bare LF and a CR LF, and all must arrive untouched.
         EXPECT_EQ(r.leaves[4],
                   leaf("application/pdf", "Überweisung für März – " + std::string(120, 'n') + " Ääkkönen.PDF", "",
                        "attachment", std::string("%PDF-1.4\n\0\xff\r\n", 13)));
         // The file on disk is called "b", so the type text/plain can only come from the
         // attachment's display name.
         EXPECT_EQ(r.leaves[5], leaf("text/plain", "notes.txt", "", "attachment", "plain\n"));
       }},
      {"encoded subjects and display names, header injection refused",
       [](Fixture&) {
         // Separates the recipients with a semicolon and puts parentheses in a quoted name;
         // unquoted, parentheses would be a comment in an address header.
         return Draft{.to = "Zoë Ångström <zoe@x.org>; \"Lee (work)\" <lee@y.org>",
                      .cc = "日本 語 <jp@z.org>",
                      .subject = "Grüße — 日本語 " + std::string(100, 'w') + "\r\nBcc: x@y"};
       },
       std::nullopt, std::nullopt,
       [](const Reading& r, const OutgoingMessage& m) {
         // The CR LF in the subject becomes one space, so "Bcc: x@y" stays subject text and does
         // not start a header of its own.
         EXPECT_EQ(r.subject, "Grüße — 日本語 " + std::string(100, 'w') + " Bcc: x@y");
         EXPECT_EQ(r.to, (std::vector<std::string>{"Zoë Ångström|zoe@x.org", "Lee (work)|lee@y.org"}));
         EXPECT_EQ(r.cc, (std::vector<std::string>{"日本 語|jp@z.org"}));
         EXPECT_TRUE(r.bcc.empty());
         // An empty address list could also come from a bcc header with nothing in it; the count
         // shows that the header itself is absent.
         EXPECT_EQ(std::count(r.header_names.begin(), r.header_names.end(), "bcc"), 0);
         // Recipients of cc follow those of to, as bare addresses without names.
         EXPECT_EQ(m.envelope.recipients, (std::vector<std::string>{"zoe@x.org", "lee@y.org", "jp@z.org"}));
       }},
      {"reply", [](Fixture&) { return Draft{.mode = "reply", .to = "ann@x.org", .subject = "Re: x"}; },
       ReplyHeaders{"<c@x>", "<a@x> <b@x> <c@x>"}, std::nullopt,
       [](const Reading& r, const OutgoingMessage&) {
         EXPECT_EQ(r.in_reply_to, "<c@x>");
         EXPECT_EQ(r.references, "<a@x> <b@x> <c@x>");
       }},
      {"bcc in the sending form", [](Fixture&) { return Draft{.bcc = "Hidden <h@x.org>"}; }, std::nullopt, std::nullopt,
       [](const Reading& r, const OutgoingMessage& m) {
         // A bcc recipient appears in the envelope and nowhere in the message. A draft with bcc
         // alone also counts as having a recipient.
         EXPECT_TRUE(r.bcc.empty());
         EXPECT_EQ(std::count(r.header_names.begin(), r.header_names.end(), "bcc"), 0);
         EXPECT_EQ(m.envelope.recipients, (std::vector<std::string>{"h@x.org"}));
       }},
      {"bcc in the drafts-folder form", [](Fixture&) { return Draft{.bcc = "Hidden <h@x.org>"}; }, std::nullopt,
       "<d1@example.org>",
       [](const Reading& r, const OutgoingMessage& m) {
         // With a message id given, the Bcc header is kept, so the stored draft does not lose its
         // hidden recipients.
         EXPECT_EQ(r.bcc, (std::vector<std::string>{"Hidden|h@x.org"}));
         EXPECT_EQ(r.message_id, "<d1@example.org>");
         EXPECT_EQ(m.envelope.recipients, (std::vector<std::string>{"joerg@example.org"}));
       }},
  };
}

// Builds each case once, checks the raw bytes, then reads them with both readers. Comparing the
// two readings covers fields that a case's own check does not mention.
TEST(OutgoingMessage, BothReadersReadEachCaseAlike) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto built = build_outgoing_message(account(), c.draft(f), c.reply, c.message_id);
    // Ends the whole test, so the cases after a refused one are not run.
    ASSERT_TRUE(built) << error_text(built.error());
    expect_wire_form(built->bytes);
    const Reading gm = read_with_gmime(built->bytes);
    const Reading py = read_with_python(built->bytes);
    EXPECT_EQ(gm, py);
    c.check(gm, *built);
    c.check(py, *built);
  }
}

TEST(OutgoingMessage, RecipientsAndAttachmentsRules) {
  const auto acc = account();
  auto none = build_outgoing_message(acc, Draft{}, std::nullopt, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), "Add at least one recipient");
  // The same empty draft is accepted once it has an id: a draft may be saved before it has a
  // recipient.
  EXPECT_TRUE(build_outgoing_message(acc, Draft{}, std::nullopt, "<m@x>"));

  auto bad = build_outgoing_message(acc, Draft{.to = "a@x.org, nonsense"}, std::nullopt, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(error_text(bad.error()), "Invalid address \u201cnonsense\u201d: Missing domain or user");
  // The tolerant way for drafts: the bad address and the attachment that cannot be read are left
  // out, and the rest is still built.
  auto copy = build_draft_message(
      acc, Draft{.to = "a@x.org, nonsense", .attachments = {{"/nonexistent/x", "x.pdf", 1}}}, std::nullopt, "<m@x>");
  ASSERT_TRUE(copy) << error_text(copy.error());
  const Reading r = read_with_gmime(*copy);
  EXPECT_EQ(r.to, (std::vector<std::string>{"|a@x.org"}));
  // With the attachment gone there is no multipart/mixed around the bodies.
  EXPECT_EQ(r.leaves.front(), "multipart/alternative");

  // The same attachment stops the sending form. The error names it by its display name and not by
  // its path.
  auto missing = build_outgoing_message(acc, Draft{.to = "a@x.org", .attachments = {{"/nonexistent/x", "x.pdf", 1}}},
                                        std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "Cannot read attachment x.pdf: No such file or directory");

  db::Account plain = acc;
  // A name of blanks counts as no name, so From carries the bare address.
  plain.display_name = "   ";
  auto bare = build_outgoing_message(plain, Draft{.to = "a@x.org"}, std::nullopt, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(read_with_gmime(bare->bytes).from, (std::vector<std::string>{"|joerg@example.org"}));
}

TEST(AddressList, RefusalsGiveTheReasonTexts) {
  // The quoted text is the entry with outer blanks trimmed: " @x.org " is reported as "@x.org". In
  // that row a valid first address does not save the list.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"nonsense", "Invalid address \u201cnonsense\u201d: Missing domain or user"},
      {"a@x.org,  @x.org ", "Invalid address \u201c@x.org\u201d: Missing domain or user"},
      {"Ann <ann@x.org", "Invalid address \u201cAnn <ann@x.org\u201d: Unbalanced angle bracket"},
      {"Ann ann@x.org>", "Invalid address \u201cAnn ann@x.org>\u201d: Unbalanced angle bracket"},
      {"a..b@x.org", "Invalid address \u201ca..b@x.org\u201d: Invalid email user"},
      {"a b@x.org", "Invalid address \u201ca b@x.org\u201d: Invalid input"},
      {"a@-x.org", "Invalid address \u201ca@-x.org\u201d: Invalid email domain"},
      {"a@x..org", "Invalid address \u201ca@x..org\u201d: Invalid email domain"},
      {"\"Ann <ann@x.org>", "Invalid address \u201c\"Ann <ann@x.org>\u201d: Invalid input"},
  };
  for (auto [text, reason] : refused) {
    auto r = parse_address_list(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(error_text(r.error()), reason);
  }
  // Commas and semicolons both separate, and blank entries between or after them are skipped, so
  // three separators here still give two mailboxes.
  auto two = parse_address_list(" a@x.org , ; b@y.org,");
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<Mailbox>{{"", "a@x.org"}, {"", "b@y.org"}}));
  auto named = parse_address_list("\"Lee, Ann\" <ann@x.org>");  // the comma splits the name
  EXPECT_FALSE(named);
  // Unlike the parser, this drops an entry it cannot read and keeps the others. It joins with ", "
  // and quotes a name only where needed, here for the parentheses.
  EXPECT_EQ(normalize_address_list("Ann Lee <ann@x.org>; junk; \"Bo (B)\" <b@y.org>"),
            "Ann Lee <ann@x.org>, \"Bo (B)\" <b@y.org>");
  // Blank input is a success with no addresses; refusing a message without recipients is left to
  // build_outgoing_message.
  EXPECT_TRUE(parse_address_list("  ")->empty());
}

TEST(AddressList, ARefusedAddressStoresAndQueuesNothing) {
  // The sending path validates by assembling before it stores anything: a refusal leaves the
  // store as it was.
  db::testing::TempStore s;
  ASSERT_TRUE(db::prepare_schema(s.conn));
  Draft d{.acc = 1, .to = "Ann <ann@x.org"};
  const auto built = build_outgoing_message(account(), d, std::nullopt, std::nullopt);
  ASSERT_FALSE(built);
  // The counts are added up, so "0" means that all three tables are empty.
  EXPECT_EQ(s.rows("SELECT (SELECT COUNT(*) FROM drafts) + (SELECT COUNT(*) FROM ops) + (SELECT COUNT(*) FROM outbox)"),
            "0");
}

TEST(MessageParts, MediaTypesAndMessageIds) {
  // Only the text after the last dot counts, in either case: "x.tar.gz" is looked up by "gz". No
  // dot, nothing after it, or an ending without an entry gives application/octet-stream.
  const std::pair<std::string_view, std::string_view> types[] = {
      {"a.PDF", "application/pdf"},
      {"x.tar.gz", "application/octet-stream"},
      {"x.", "application/octet-stream"},
      {"pdf", "application/octet-stream"},
      {"d.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"c.JPEG", "image/jpeg"}};
  for (auto [name, type] : types) EXPECT_EQ(mime_for_file_name(name), type) << name;
  const auto a = make_message_id("ann@mail.x.org");
  const auto b = make_message_id("ann@mail.x.org");
  // Two ids for the same address must differ, while both end in its domain.
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("<") && a.ends_with("@mail.x.org>")) << a;
  // An address without '@' has no domain to use, so a fixed one takes its place.
  EXPECT_TRUE(make_message_id("nobody").ends_with("@mailclient.local>"));
}

TEST(MessageParts, ReplyHeadersComeFromTheNewestMessage) {
  db::testing::TempStore s;
  ASSERT_TRUE(db::prepare_schema(s.conn));
  // Two messages share thread t:1, and the one with date 2 is the newest. Ids are stored without
  // angle brackets, and its refs have two spaces between them.
  s.exec(
      "INSERT INTO messages(account_id,folder,role,message_id,thread_id,refs,date,created) VALUES"
      "(1,'INBOX','inbox','old@x','t:1','',1,0),(1,'INBOX','inbox','new@x','t:1','a@x  b@x',2,0),"
      "(1,'INBOX','inbox','solo@x','t2','',1,0)");
  // The id is split at its first colon: account 1 and thread "t:1", which contains a colon itself.
  auto h = load_reply_headers(s.conn, "1:t:1");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->in_reply_to, "<new@x>");
  // The newest message's own references followed by its id, each in brackets and one space apart.
  // With empty refs, as in t2, its id stands alone.
  EXPECT_EQ(h->references, "<a@x> <b@x> <new@x>");
  EXPECT_EQ(load_reply_headers(s.conn, "1:t2")->references, "<solo@x>");
  // Ids with no number before the colon, an empty id and an unknown thread all give no headers.
  for (auto id : {"d:7", "", "1:none", "x1:t2"}) EXPECT_FALSE(load_reply_headers(s.conn, id)) << id;
}

TEST(HtmlBody, PicturesBecomeInlineParts) {
  const std::string png = "data:image/png;base64," + kPngB64;
  const std::string html_one = "<img src=\"" + png + "\">";
  const ExtractedHtml one = extract_inline_images(html_one);
  ASSERT_EQ(one.images.size(), 1u);
  EXPECT_EQ(one.html, "<img src=\"cid:" + one.images[0].content_id + "\">");
  EXPECT_EQ(one.images[0].type, "image/png");
  EXPECT_EQ(one.images[0].encoded, kPngB64);
  // The size counts decoded bytes: 16 here, not the 24 characters of base64.
  EXPECT_EQ(one.images[0].size, kPng.size());
  // Five characters of "img1.", a token of eight, and seven of "@tovrel".
  EXPECT_TRUE(one.images[0].content_id.starts_with("img1.") && one.images[0].content_id.size() == 5 + 8 + 7);

  // The middle picture writes BASE64 in capitals and is left in the HTML. It takes no number
  // either, so the third picture becomes img2.
  const std::string html_two =
      "<img src='" + png + "'><img src=\"data:image/png;BASE64," + kPngB64 + "\"><img src=\"" + png + "\">";
  const ExtractedHtml two = extract_inline_images(html_two);
  ASSERT_EQ(two.images.size(), 2u);
  // From position 4 on the ids are the same: one call uses one token for all its pictures, and
  // only the number differs.
  EXPECT_EQ(two.images[0].content_id.substr(4), two.images[1].content_id.substr(4));
  EXPECT_TRUE(two.images[1].content_id.starts_with("img2."));
  EXPECT_NE(two.html.find("BASE64"), std::string::npos);

  // Inputs that must come back byte for byte with no picture taken out. In the first two, no quote
  // stands before the data URL; the others are mostly broken in their type, payload or closing
  // quote.
  const std::string unchanged[] = {
      "url(" + png + ")",
      png + " at the start",
      "<img src=\"data:image/png;base64,not base64!\">",
      "<img src=\"data:image/png;charset=x;base64;x," + kPngB64 + "\">",
      "<img src=\"" + png + "> and <img src=\"" + png,                   // no closing quote: the rest stays
      "<img src=\"data:image/png;base64,\">",                            // an empty payload
      "<img src=\"data:image/png;base64,iVBO\nRw0KGgoAAAANSUhEUg==\">",  // an inner line break
      "<img src=\"data:image/png;base64,iVBORw0KGgo=AAAANSUhEUg==\">",   // padding inside
      "no pictures at all",
  };
  for (const auto& text : unchanged) {
    const ExtractedHtml r = extract_inline_images(text);
    EXPECT_TRUE(r.images.empty()) << text;
    EXPECT_EQ(r.html, text);
  }
}

// The composer's limit is the picker's; a picture pasted into the body has none, and its
// bytes arrive whole in the sent message.
TEST(HtmlBody, APictureOverTenMegabytesIsSentWhole) {
  // The length is not a multiple of three, so the base64 ends in padding and the last group is
  // tested too.
  std::string picture(10'000'003, '\0');
  // Fills the picture with changing bytes, so misplaced data does not pass as equal: byte 0 is 0,
  // and byte 1 is 7919 >> 3 = 989, cut to its low eight bits, 221.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 7919) >> 3);
  const std::string body = "<p>big</p><img src=\"data:image/png;base64," + base64_encode(picture) + "\">";
  const ExtractedHtml extracted = extract_inline_images(body);
  ASSERT_EQ(extracted.images.size(), 1u);
  EXPECT_EQ(extracted.images[0].size, picture.size());

  auto built = build_outgoing_message(account(), Draft{.to = "a@x.org", .body_html = body}, std::nullopt, std::nullopt);
  ASSERT_TRUE(built) << error_text(built.error());
  auto msg = parse::open_message(built->bytes);
  ASSERT_TRUE(msg);
  // Part 1 of the alternative is the multipart/related, which holds the HTML as part 0 and the
  // picture as part 1.
  GMimeObject* related = g_mime_multipart_get_part(GMIME_MULTIPART(g_mime_message_get_mime_part(msg.get())), 1);
  ASSERT_TRUE(GMIME_IS_MULTIPART(related));
  GMimeObject* image = g_mime_multipart_get_part(GMIME_MULTIPART(related), 1);
  EXPECT_TRUE(std::string(g_mime_object_get_content_id(image)).starts_with("img1."));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both ten-megabyte strings on a
  // failure.
  EXPECT_TRUE(parse::decoded_part_bytes(image) == picture) << "the picture's bytes differ";
  // Every line of the message keeps to the 998 characters of RFC 5322.
  std::size_t longest = 0, line = 0;
  // line counts the characters since the last LF, the CR included; at an LF the comma expression
  // saves the maximum and resets it to 0. "ab\r\n" counts as 3.
  for (char c : built->bytes) line = c == '\n' ? (longest = std::max(longest, line), 0) : line + 1;
  EXPECT_LE(longest, 998u);
}

TEST(HtmlBody, TheWrapperMarksSignatures) {
  // Cuts off "</body></html>", which has 14 characters, to get the opening part without repeating
  // all of its styling here.
  const std::string head = wrap_html_body("").substr(0, wrap_html_body("").size() - 14);
  EXPECT_EQ(wrap_html_body(""), head + "</body></html>");
  EXPECT_TRUE(head.starts_with("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"));
  EXPECT_TRUE(head.ends_with("line-height:1.5\">"));
  // The class is added only to the double-quoted attribute; the single-quoted one stays as
  // written.
  EXPECT_EQ(wrap_html_body("<div class=\"sig\">x</div><div class='sig'>y</div>"),
            head + "<div class=\"sig mc-sig\">x</div><div class='sig'>y</div></body></html>");
}

}  // namespace
}  // namespace tovrel::drafts
