#include "parse/parser_options.h"

namespace tovrel::parse {

GMimeParserOptions* parser_options() {
  // A function-local static is initialised once even across threads.
  static GMimeParserOptions* const options = [] {
    g_mime_init();
    GMimeParserOptions* o = g_mime_parser_options_new();
    // Real mail breaks the RFCs in well-known ways (encoded words inside words, unquoted
    // commas in names, parameters without quotes); loose modes read them the way readers do.
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
    // Unencoded 8-bit header text: UTF-8 when it is, else Windows-1252 (Latin-1's superset).
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(o, fallback);
    return o;
  }();
  return options;
}

}  // namespace tovrel::parse
