/*
 * Turns HTML into readable plain text in one forward pass, without building a tree. html_to_text
 * walks the bytes, hands stretches of text to a TextBuilder and translates tags into its calls;
 * read_tag finds where a tag ends and decode_char_ref resolves references. TextBuilder keeps the
 * layout state and writes collapsed spaces and quote marks only once another character follows.
 * Its finish() comes last, since that is where blank lines are thinned out.
 */
#include "parse/html_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "lib/utf8.h"

namespace tovrel::parse {
namespace {

// ASCII only and independent of the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Latin-1 entities, U+00A0 to U+00FF in order.
constexpr std::array<std::string_view, 96> kLatin1 = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedRef {
  std::string_view name;
  char32_t cp;
};
// The other references that mail generators actually write.
constexpr NamedRef kNamed[] = {
    {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
    {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"bull", 0x2022},
    {"euro", 0x20AC},   {"trade", 0x2122},  {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
    {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},    {"dagger", 0x2020},
    {"Dagger", 0x2021}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"oelig", 0x0153},
    {"OElig", 0x0152},  {"scaron", 0x0161}, {"Scaron", 0x0160}, {"Yuml", 0x0178},   {"fnof", 0x0192},
    {"circ", 0x02C6},   {"tilde", 0x02DC},  {"larr", 0x2190},   {"rarr", 0x2192},   {"uarr", 0x2191},
    {"darr", 0x2193},   {"harr", 0x2194},   {"minus", 0x2212},  {"infin", 0x221E},  {"ne", 0x2260},
    {"le", 0x2264},     {"ge", 0x2265},     {"prime", 0x2032},  {"Prime", 0x2033},  {"oline", 0x203E},
    {"frasl", 0x2044},  {"spades", 0x2660}, {"clubs", 0x2663},  {"hearts", 0x2665}, {"diams", 0x2666},
    {"check", 0x2713},  {"star", 0x2606},   {"starf", 0x2605},  {"alpha", 0x03B1},  {"beta", 0x03B2},
    {"gamma", 0x03B3},  {"delta", 0x03B4},  {"pi", 0x03C0},     {"mu", 0x03BC},     {"sigma", 0x03C3},
    {"Omega", 0x03A9},  {"omega", 0x03C9},  {"nbsp", 0x00A0},
};

// What a browser shows for the C1 numbers that Windows-1252 documents put in &#NNN;.
constexpr std::array<char32_t, 32> kC1 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Elements whose content is not text for the reader.
bool is_skipped(std::string_view tag) {
  return tag == "head" || tag == "script" || tag == "style" || tag == "title" || tag == "template" ||
         tag == "noscript" || tag == "xml";
}

bool is_block(std::string_view tag) {
  static constexpr std::string_view kBlocks[] = {
      "p",       "div",     "tr",     "li",    "ul",    "ol",         "dl",   "dt",       "dd",      "h1",
      "h2",      "h3",      "h4",     "h5",    "h6",    "table",      "pre",  "hr",       "address", "section",
      "article", "header",  "footer", "nav",   "aside", "center",     "form", "fieldset", "figure",  "figcaption",
      "main",    "caption", "tbody",  "thead", "tfoot", "blockquote", "body", "html",
  };
  return std::find(std::begin(kBlocks), std::end(kBlocks), tag) != std::end(kBlocks);
}

class TextBuilder {
 public:
  // Text content: white space collapses to one space unless inside <pre>.
  void text(std::string_view s) {
    // Outside <pre> white space is only remembered, and the memory outlasts the call: a space just
    // before an inline tag still separates the words on either side of it.
    for (char c : s) {
      if (pre_ > 0) {
        if (c == '\r') continue;
        if (c == '\n') {
          newline();
          continue;
        }
        put(c);
        continue;
      }
      if (is_html_space(c)) {
        pending_space_ = true;
      } else {
        put(c);
      }
    }
  }
  // Text that came from a character reference: never collapsed.
  void literal(std::string_view s) {
    // Going straight to put() keeps every blank: two no-break spaces in a row, which html_to_text
    // passes as blanks, stay two.
    for (char c : s) put(c);
  }
  void space() { pending_space_ = true; }
  // An explicit break counts even on an empty line, so two in a row leave a blank line, which
  // block() alone never does.
  void newline() {
    trim_line_end();
    out_ += '\n';
    line_start_ = true;
    pending_space_ = false;
  }
  // A block boundary: a line break unless the current line is still empty.
  void block() {
    if (!line_start_) newline();
    pending_space_ = false;
  }
  void enter_pre() { ++pre_; }
  void leave_pre() { pre_ = std::max(0, pre_ - 1); }
  void enter_quote() {
    block();
    ++quote_;
  }
  void leave_quote() {
    block();
    // Clamped so that a stray end tag cannot take the depth below zero and cost a later quote its
    // prefix.
    quote_ = std::max(0, quote_ - 1);
  }

  std::string finish() {
    trim_line_end();
    // Runs of blank lines become one; no blank lines at either end.
    std::string result;
    result.reserve(out_.size());
    std::size_t blank_run = 0;
    std::size_t pos = 0;
    while (pos <= out_.size()) {
      std::size_t eol = out_.find('\n', pos);
      if (eol == std::string::npos) eol = out_.size();
      std::string_view line(out_.data() + pos, eol - pos);
      // Quote marks alone are what remains of a quoted line that held only blanks: at depth 2 a
      // single no-break space is written as "> > " and a blank, then trimmed to "> >".
      const bool blank = utf8::trim(line).empty() || is_only_quote_marks(line);
      if (blank) {
        ++blank_run;
      } else {
        // The separator goes in front of a line, not behind it, so leading and trailing blank
        // lines never reach the result. "a", two empty lines and "b" give "a\n\nb".
        if (!result.empty()) result += blank_run > 0 ? "\n\n" : "\n";
        result.append(line);
        blank_run = 0;
      }
      pos = eol + 1;
    }
    return result;
  }

 private:
  static bool is_only_quote_marks(std::string_view line) {
    for (char c : line)
      if (c != '>' && c != ' ') return false;
    return !line.empty();
  }
  void put(char c) {
    // The quote prefix waits for the line's first character, so a line left empty carries none. A
    // collapsed space is dropped here, because it must not start a line.
    if (line_start_) {
      for (int i = 0; i < quote_; ++i) out_ += "> ";
      line_start_ = false;
      pending_space_ = false;
    } else if (pending_space_) {
      out_ += ' ';
    }
    pending_space_ = false;
    out_ += c;
  }
  void trim_line_end() {
    while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
  }

  std::string out_;
  // True while the current line holds nothing, not even its quote prefix.
  bool line_start_ = true;
  bool pending_space_ = false;
  int pre_ = 0;
  int quote_ = 0;
};

// Reads a tag starting at html[pos] == '<'. Answers the position after its '>' (or the end),
// its lower-cased name and whether it is an end tag.
std::size_t read_tag(std::string_view html, std::size_t pos, std::string& name, bool& end_tag) {
  std::size_t i = pos + 1;
  end_tag = false;
  if (i < html.size() && html[i] == '/') {
    end_tag = true;
    ++i;
  }
  name.clear();
  // Colon and hyphen belong to the name, so "o:p" stays whole and is not taken for "o"; the slash
  // in "br/" ends it.
  while (i < html.size() && (is_alpha(html[i]) || is_digit(html[i]) || html[i] == ':' || html[i] == '-')) {
    name += lower(html[i]);
    ++i;
  }
  // Attributes: a '>' inside quotes does not end the tag.
  char quote = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      // Only an attribute value opens a quote: after '=' and optional space.
      std::size_t k = i;
      while (k > pos && is_html_space(html[k - 1])) --k;
      // The '<' at html[pos] bounds the walk back. In title="a > b" the quote follows '=' and
      // hides the '>'; in title=it's the apostrophe follows a letter and opens nothing, so the
      // next '>' still ends the tag.
      if (k > pos && html[k - 1] == '=') quote = c;
    } else if (c == '>') {
      return i + 1;
    }
    ++i;
  }
  return html.size();
}

// Only `hay` is lower-cased, so `needle` must be lower case already, as the names from read_tag
// are.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  if (needle.empty()) return from;
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// Numeric references are converted by value, names looked up in the two tables. Each return of 0
// comes before anything is appended, so `out` is then unchanged.
std::size_t decode_char_ref(std::string_view html, std::size_t pos, std::string& out) {
  std::size_t i = pos;
  if (i < html.size() && html[i] == '#') {
    ++i;
    bool hex = false;
    if (i < html.size() && (html[i] == 'x' || html[i] == 'X')) {
      hex = true;
      ++i;
    }
    const std::size_t digits_start = i;
    std::uint32_t value = 0;
    bool overflow = false;
    while (i < html.size()) {
      const char c = html[i];
      int d;
      if (is_digit(c))
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        break;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (value > 0x10FFFF) overflow = true;
      // Pinned just past the last code point so that a long run of digits cannot wrap round:
      // 0x110000 * 16 + 15 still fits in 32 bits and is pinned again.
      if (overflow) value = 0x110000;
      ++i;
    }
    if (i == digits_start) return 0;
    if (i < html.size() && html[i] == ';') ++i;
    char32_t cp = value;
    // Zero, surrogates and numbers past U+10FFFF are not characters that text can hold, so they
    // become U+FFFD. C1 numbers go through the table: 150 is 0x96, which reads kC1[22], the en
    // dash U+2013.
    if (cp == 0 || overflow || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      cp = 0xFFFD;
    else if (cp >= 0x80 && cp <= 0x9F)
      cp = kC1[cp - 0x80];
    utf8::append(out, cp);
    return i - pos;
  }
  // The whole run of letters and digits, at most 32, must match a name, case included. In "AT&T"
  // the run is "T", which matches none, so the "&" stays.
  std::size_t end = i;
  while (end < html.size() && end - i < 32 && (is_alpha(html[end]) || is_digit(html[end]))) ++end;
  if (end == i) return 0;
  const std::string_view name = html.substr(i, end - i);
  const bool has_semicolon = end < html.size() && html[end] == ';';
  const std::size_t used = end - pos + (has_semicolon ? 1 : 0);
  for (std::size_t k = 0; k < kLatin1.size(); ++k) {
    if (kLatin1[k] == name) {
      // The index is the offset from U+00A0, so the table's order matters: "yen" at index 5 gives
      // U+00A5.
      utf8::append(out, static_cast<char32_t>(0xA0 + k));
      return used;
    }
  }
  for (const NamedRef& r : kNamed) {
    if (r.name == name) {
      utf8::append(out, r.cp);
      return used;
    }
  }
  return 0;
}

std::string html_to_text(std::string_view html) {
  TextBuilder b;
  std::string tag;
  std::string ref;
  std::size_t i = 0;
  // html[run_start, i) is text seen but not yet handed to the builder. A branch that consumes
  // markup needs a flush first and then run_start moved past the markup, or the markup would come
  // out as text.
  std::size_t run_start = 0;
  auto flush = [&](std::size_t upto) {
    if (upto > run_start) b.text(html.substr(run_start, upto - run_start));
  };
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      ref.clear();
      const std::size_t used = decode_char_ref(html, i + 1, ref);
      if (used == 0) {
        // The "&" stays in the current run and is written as ordinary text.
        ++i;
        continue;
      }
      flush(i);
      // A no-break space is a space to the reader, and is what keeps the layout of plain-text
      // looking HTML; it is kept as a space that does not collapse.
      if (ref == "\xC2\xA0") ref = " ";
      if (ref == "\xC2\xAD" || ref == "\xE2\x80\x8C" || ref == "\xE2\x80\x8D" || ref == "\xE2\x80\x8E" ||
          ref == "\xE2\x80\x8F")
        ref.clear();  // soft hyphen and invisible marks
      b.literal(ref);
      i += 1 + used;
      run_start = i;
      continue;
    }
    if (c != '<') {
      ++i;
      continue;
    }
    flush(i);
    // Tested before the general "<!" case because a comment may hold a '>': "<!-- a > b -->" would
    // otherwise end at the first one and leave " b -->" as text.
    if (html.substr(i, 4) == "<!--") {
      const std::size_t close = html.find("-->", i + 4);
      i = close == std::string_view::npos ? html.size() : close + 3;
      run_start = i;
      continue;
    }
    const char after = i + 1 < html.size() ? html[i + 1] : '\0';
    // Only the marker itself goes, up to its first '>', so text between "<![if x]>" and
    // "<![endif]>" is kept.
    if (after == '!' || after == '?') {
      const std::size_t close = html.find('>', i);
      i = close == std::string_view::npos ? html.size() : close + 1;
      run_start = i;
      continue;
    }
    if (!is_alpha(after) && after != '/') {
      // A lone "<" in text, as in "a < b".
      run_start = i;
      ++i;
      continue;
    }
    bool end_tag = false;
    i = read_tag(html, i, tag, end_tag);
    run_start = i;
    if (!end_tag && is_skipped(tag)) {
      // Skip to the matching end tag; without one, the rest is skipped.
      const std::string closing = "</" + tag;
      // The content is searched, not parsed, so a "<" or a quote inside a script or style sheet is
      // not read as markup.
      const std::size_t close = find_ci(html, closing, i);
      if (close == std::string_view::npos) {
        i = html.size();
      } else {
        std::string ignored;
        bool ignored_end = false;
        i = read_tag(html, close, ignored, ignored_end);
      }
      run_start = i;
      continue;
    }
    if (tag == "br") {
      b.newline();
    } else if (tag == "blockquote") {
      end_tag ? b.leave_quote() : b.enter_quote();
    } else if (tag == "pre") {
      b.block();
      end_tag ? b.leave_pre() : b.enter_pre();
    } else if (tag == "td" || tag == "th") {
      // Start and end tags both ask for a space, but it is a single flag: neighbouring cells get
      // one space between them, and a row's first cell gets none, since its line has just begun.
      b.space();
    } else if (tag == "img" && !end_tag) {
      // Images carry no text here; their alt text is usually a file name or a tracker.
    } else if (is_block(tag)) {
      // Tags that match no branch, such as span or b, leave no trace, so a word split by one stays
      // whole.
      b.block();
    }
  }
  flush(html.size());
  return b.finish();
}

}  // namespace tovrel::parse
