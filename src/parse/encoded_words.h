// RFC 2047 encoded words ("=?charset?B?...?=", "=?charset?Q?...?="), decoded here rather than
// by GMime where a header holds them.
//
// GMime 3.2 joins the encoded text of adjacent base64 words of one charset before decoding it,
// so the padding that ends the first word ends the decoding: "=?utf-8?B?...Zust=?=
// =?utf-8?B?...?=" comes back as its first word alone, and unpadded words come back as noise.
// RFC 2047 decodes each word on its own and drops only the white space between adjacent ones.
// The subject, the display names of the address headers and RFC 2047 file names go through
// this module; GMime still reads the structure (address lists, parameters) around them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrel::parse {

// Unstructured header text (unfolded) as UTF-8, with its encoded words decoded:
//  - a word is "=?" charset ["*" language] "?" B or Q "?" text "?=", the text holding no "?";
//    it is recognised also where no white space sets it apart, as readers do;
//  - white space between two adjacent words is dropped, and the bytes of adjacent words in one
//    charset are joined before conversion, so a character split across two words survives;
//  - B text is standard base64, its padding optional; Q text has "_" for space and "=XX" for
//    a byte (an "=" without two hex digits stays as it is);
//  - a malformed word (no end, an unknown encoding letter, base64 that cannot be whole) is
//    left as written; bytes outside words, and words in a charset iconv does not know, are
//    read as UTF-8 when they are, else as windows-1252; bad bytes become U+FFFD.
std::string decode_header_text(std::string_view text);

// GMime's structured header parsers (address lists, Content-Type and Content-Disposition
// parameters) decode encoded words as they go, with the fault above. hide_encoded_words gives
// the header value with every "=?" written so that they do not see one, and so hand back the
// words as written; reveal_encoded_words undoes that in what they hand back. None when the
// value needs no hiding (it holds no "=?") or cannot be hidden (it holds the hiding form
// already); GMime's own reading then stands.
std::optional<std::string> hide_encoded_words(std::string_view value);
std::string reveal_encoded_words(std::string_view hidden);

}  // namespace tovrel::parse
