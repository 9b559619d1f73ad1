// Whether an HTML body is designed (newsletters, receipts, layouts) or plain prose that happens
// to be HTML. The reader shows designed mail as it was made and prose in the reader's own style.
#pragma once

#include <string_view>

namespace tovrel::parse {

// True for designed HTML. Quoted replies and signatures do not count: the HTML is read only up
// to the first marker of either (a Gmail quote, a blockquote, an Outlook reply header, a
// Thunderbird citation or signature, a "sig" class or a "signature" id). Designed means, in what
// remains: two or more images, four or more table cells, a table with a background, an image
// together with a table, or a text colour other than black, near-black or the inherited one.
bool is_rich_html(std::string_view html);

}  // namespace tovrel::parse
