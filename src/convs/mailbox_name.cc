/*
 * Converts folder names between UTF-8 and the server's modified UTF-7. Encoding collects
 * characters outside printable ASCII as UTF-16 units and writes each run out when a printable
 * character or the end of the text arrives. Decoding walks from "&" to "-", restores the standard
 * base64 form of what lies between, checks it strictly and turns the UTF-16 bytes back into UTF-8.
 * OpenSSL does the base64 work in both directions.
 */
#include "convs/mailbox_name.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "lib/utf8.h"

namespace tovrel::convs {
namespace {

// Writes out and clears the pending run of UTF-16 code units: "&", base64 of the big-endian
// bytes without padding and with "," in place of "/", then "-".
void flush_utf7_run(std::string& out, std::vector<char16_t>& run) {
  if (run.empty()) return;
  std::string bytes;
  for (char16_t unit : run) {
    bytes += static_cast<char>(unit >> 8);
    bytes += static_cast<char>(unit & 0xFF);
  }
  // Four characters per three bytes begun, plus one for the NUL that EVP_EncodeBlock writes after
  // them. Two bytes need 4 + 1; the resize below drops the NUL.
  std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  b64.resize(static_cast<std::size_t>(n));
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  std::replace(b64.begin(), b64.end(), '/', ',');
  out += '&';
  out += b64;
  out += '-';
  run.clear();
}

// Standard base64 with canonical padding and no stray bits, or none. OpenSSL's block decoder
// accepts non-zero unused bits, so the result is encoded again and must give the input back.
std::optional<std::string> decode_canonical_base64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string bytes(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padded positions as zero bytes, so they must be cut off by hand: "AOk="
  // returns 3, and less one for the padding leaves 00 E9.
  std::size_t padding = 0;
  if (text.ends_with("=="))
    padding = 2;
  else if (text.ends_with("="))
    padding = 1;
  // Keeps the unsigned subtraction below from wrapping around.
  if (static_cast<std::size_t>(n) < padding) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  std::string again(text.size() + 1, '\0');
  const int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  again.resize(static_cast<std::size_t>(m));
  // "AOl=" decodes to the same bytes 00 E9 as "AOk=" but has a stray bit set; encoding again gives
  // "AOk=", so it is refused.
  if (again != text) return std::nullopt;
  return bytes;
}

// UTF-8 of big-endian UTF-16 bytes; a last odd byte is dropped, unpaired surrogates give U+FFFD.
std::string utf16be_to_utf8(std::string_view bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  // The casts to unsigned char stop bytes from 0x80 up from turning negative where char is signed,
  // which would spoil the high bits of the unit.
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) << 8 |
                                 static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is used up here,
      // hence the extra step of i.
      utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      utf8::append(out, u);  // a lone surrogate is written as U+FFFD
    }
  }
  return out;
}

}  // namespace

std::string encode_mailbox_name(std::string_view utf8_text) {
  std::string out;
  std::vector<char16_t> run;
  std::size_t pos = 0;
  while (pos < utf8_text.size()) {
    const char32_t cp = utf8::next(utf8_text, pos);
    if (cp >= 0x20 && cp <= 0x7E) {
      // The pending run must go out before the printable character, or the two would change
      // places.
      flush_utf7_run(out, run);
      if (cp == '&')
        out += "&-";
      else
        out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
      // Above 0xFFFF a character takes two units: 0x1F600 less 0x10000 is 0xF600, which gives D83D
      // and DE00.
      run.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      run.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      run.push_back(static_cast<char16_t>(cp));
    }
  }
  // Text that ends in a non-ASCII character still has its run pending here.
  flush_utf7_run(out, run);
  return out;
}

std::string decode_mailbox_name(std::string_view stored) {
  std::string out;
  std::size_t pos = 0;
  while (pos < stored.size()) {
    const std::size_t amp = stored.find('&', pos);
    if (amp == std::string_view::npos) {
      out += stored.substr(pos);
      break;
    }
    out += stored.substr(pos, amp - pos);
    // "-" is not in the base64 alphabet, so the first one ends the run. In "Caf&AOk-" amp is 3 and
    // dash is 7, and "AOk" is padded to "AOk=" before decoding.
    const std::size_t dash = stored.find('-', amp + 1);
    if (dash == std::string_view::npos) {
      out += stored.substr(amp);
      break;
    }
    if (dash == amp + 1) {
      out += '&';
    } else {
      std::string b64(stored.substr(amp + 1, dash - amp - 1));
      std::replace(b64.begin(), b64.end(), ',', '/');
      while (b64.size() % 4 != 0) b64 += '=';
      if (auto bytes = decode_canonical_base64(b64))
        out += utf16be_to_utf8(*bytes);
      else
        out += stored.substr(amp, dash - amp + 1);
    }
    pos = dash + 1;
  }
  return out;
}

}  // namespace tovrel::convs
