// Which parts of a MIME tree are the text body, the HTML body and the attachments.
//
// The walk follows the body-structure rules of JMAP (RFC 8621, section 4.1.4): inside
// multipart/alternative the text/plain parts go to the text list and the text/html parts to
// the HTML list; elsewhere a part that reads inline (text/plain, text/html, or an image, audio
// or video part, not marked as attachment, and only the first part of multipart/related or a
// nameless text part after the first) goes to both lists; everything else is an attachment.
// An alternative that offers only one of the two forms lends it to the other list.
//
// One departure: an inline image, audio or video part outside multipart/alternative is also
// listed as an attachment. The walk puts it in the body lists for a client that renders the
// body as a sequence of parts, but Tovrel shows one text and one HTML body, so without the
// listing a photo sent inline in multipart/mixed (as phone mail apps send them), or a message
// that is nothing but an image, would show nowhere. Images that the HTML shows through "cid:"
// are taken out of the list again by the parser.
#pragma once

#include <gmime/gmime.h>

#include <string>
#include <vector>

namespace tovrel::parse {

// Parts borrowed from the message they were found in; valid while it lives.
struct BodyParts {
  std::vector<GMimeObject*> text_body;
  std::vector<GMimeObject*> html_body;
  std::vector<GMimeObject*> attachments;  // in tree order; their position is AttMeta::index
};

BodyParts classify_parts(GMimeMessage* message);

// The part's content type as GMime reads it, "type/subtype" in lower case; text/plain for a
// part without Content-Type. This is the type the body walk and the body choice compare.
std::string part_type(GMimeObject* part);

// The part's content type as "type/subtype" in lower case: "type/octet-stream" when the header
// names a type without subtype, "application/octet-stream" when the part has no Content-Type.
std::string get_part_mime(GMimeObject* part);

// The part's file name (Content-Disposition filename, else Content-Type name, RFC 2231 and
// RFC 2047 decoded), or empty.
std::string part_file_name(GMimeObject* part);

}  // namespace tovrel::parse
