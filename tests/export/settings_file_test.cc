/*
 * Pins down the settings file format from both sides: which JSON documents are read or refused,
 * the exact text that is written, the base64 rules, and the sealing of credentials under a
 * passphrase. Parser cases start from one smallest accepted document and change a single thing, so
 * a failing case points at one rule. The sealing tests go both ways against libsodium: it opens
 * what the program sealed, and the program opens what libsodium sealed. Error texts are compared
 * in full, so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

#include "export/sealing.h"
#include "export/settings_file.h"
#include "lib/base64.h"

namespace tovrel::exporting {
namespace {

// Many cases below are cut from or glued to this text, so it must stay acceptable by itself, end
// in the closing brace, and keep at least one member before that brace.
const std::string kMinimal = R"({"format":"mailclient-settings","version":2,"accounts":[],"prefs":{}})";

// kMinimal with `members` added before its closing brace.
std::string minimal_with(const std::string& members) {
  // Dropping the last character removes the closing brace. With "templates":[] as the argument the
  // end changes from "prefs":{}} to "prefs":{},"templates":[]}. Passing an empty string would
  // leave a trailing comma, which is not valid JSON.
  return kMinimal.substr(0, kMinimal.size() - 1) + "," + members + "}";
}

// The text is a std::string because many cases are joined together at run time; the name only
// labels a failure.
struct ReadCase {
  const char* name;
  std::string text;
};

TEST(ParseSettingsFile, ReadsWhatTheFormatAllows) {
  // The version is checked for its type and range, not for a known value: 0, 99 and 4294967295,
  // the largest unsigned 32-bit number, all read. The prefs key must exist, but its value may be
  // of another type, even null. Unknown keys are ignored, both at the top level and inside a
  // template.
  const ReadCase cases[] = {
      {"minimal", kMinimal},
      {"surrounding_white_space", " \t\r\n" + kMinimal + "\r\n \t"},
      {"other_version", R"({"format":"mailclient-settings","version":99,"accounts":[],"prefs":{}})"},
      {"version_zero", R"({"format":"mailclient-settings","version":0,"accounts":[],"prefs":{}})"},
      {"largest_version", R"({"format":"mailclient-settings","version":4294967295,"accounts":[],"prefs":{}})"},
      {"prefs_not_an_object", R"({"format":"mailclient-settings","version":2,"accounts":[],"prefs":[1]})"},
      {"prefs_null", R"({"format":"mailclient-settings","version":2,"accounts":[],"prefs":null})"},
      {"credentials_null", minimal_with(R"("credentials":null)")},
      {"unknown_keys", minimal_with(R"("extra":{"x":1},"templates":[{"name":"T","more":true}])")},
      {"empty_templates", minimal_with(R"("templates":[])")},
  };
  for (const ReadCase& c : cases) {
    auto file = parse_settings_file(c.text);
    // The streamed message is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(file) << c.name << ": " << error_text(file.error());
  }

  // Adjacent raw strings are joined by the compiler, so this is one templates array with two
  // entries: one with nothing but the required name, one with every field set.
  auto file = parse_settings_file(minimal_with(
      R"("credentials":null,"templates":[{"name":"Only a name"},{"name":"Full","subject":"S","body_html":"<p>B</p>",)"
      R"("files":[{"name":"a.txt","data":"QQ=="}]}])"));
  ASSERT_TRUE(file) << error_text(file.error());
  // A null credentials value reads the same as a missing key, unlike templates, where null is
  // refused.
  EXPECT_FALSE(file->credentials);
  ASSERT_EQ(file->templates.size(), 2u);
  // Optional template fields that are left out become empty strings and an empty file list.
  EXPECT_EQ(file->templates[0], (TplOut{"Only a name", "", "", {}}));
  EXPECT_EQ(file->templates[1], (TplOut{"Full", "S", "<p>B</p>", {{"a.txt", "QQ=="}}}));
}

TEST(ParseSettingsFile, RefusesEverythingElseWithOneText) {
  // Several cases sit just across a border from an accepted one: 4294967296 is one more than the
  // largest version, and null is refused for templates though allowed for credentials. Duplicate
  // keys are refused at any depth tried here, not resolved by taking the last. The invalid UTF-8
  // case uses an ordinary literal because raw strings have no escapes: C3 starts a two-byte
  // sequence and 28 cannot continue it. Its key is an unknown one, so even ignored values must be
  // well encoded.
  const ReadCase cases[] = {
      {"empty", ""},
      {"white_space", "  \n"},
      {"truncated", kMinimal.substr(0, kMinimal.size() - 1)},
      {"byte_order_mark", "\xEF\xBB\xBF" + kMinimal},
      {"text_after_the_value", kMinimal + " x"},
      {"two_documents", kMinimal + kMinimal},
      {"not_an_object", "[" + kMinimal + "]"},
      {"format_in_capitals", R"({"format":"Mailclient-settings","version":2,"accounts":[],"prefs":{}})"},
      {"another_programs_file", R"({"format":"other-settings","version":2,"accounts":[],"prefs":{}})"},
      {"no_format", R"({"version":2,"accounts":[],"prefs":{}})"},
      {"no_version", R"({"format":"mailclient-settings","accounts":[],"prefs":{}})"},
      {"negative_version", R"({"format":"mailclient-settings","version":-1,"accounts":[],"prefs":{}})"},
      {"fractional_version", R"({"format":"mailclient-settings","version":2.5,"accounts":[],"prefs":{}})"},
      {"version_past_32_bits", R"({"format":"mailclient-settings","version":4294967296,"accounts":[],"prefs":{}})"},
      {"version_as_text", R"({"format":"mailclient-settings","version":"2","accounts":[],"prefs":{}})"},
      {"no_accounts", R"({"format":"mailclient-settings","version":2,"prefs":{}})"},
      {"accounts_null", R"({"format":"mailclient-settings","version":2,"accounts":null,"prefs":{}})"},
      {"no_prefs", R"({"format":"mailclient-settings","version":2,"accounts":[]})"},
      {"refused_account", R"({"format":"mailclient-settings","version":2,"accounts":[{"imapPort":70000}],"prefs":{}})"},
      {"account_as_text", R"({"format":"mailclient-settings","version":2,"accounts":["ann"],"prefs":{}})"},
      {"duplicate_key",
       R"({"format":"mailclient-settings","format":"mailclient-settings","version":2,"accounts":[],"prefs":{}})"},
      {"duplicate_key_in_template", minimal_with(R"("templates":[{"name":"A","name":"B"}])")},
      {"templates_null", minimal_with(R"("templates":null)")},
      {"templates_object", minimal_with(R"("templates":{})")},
      {"template_without_name", minimal_with(R"("templates":[{"subject":"S"}])")},
      {"template_subject_null", minimal_with(R"("templates":[{"name":"A","subject":null}])")},
      {"template_files_null", minimal_with(R"("templates":[{"name":"A","files":null}])")},
      {"file_without_data", minimal_with(R"("templates":[{"name":"A","files":[{"name":"a"}]}])")},
      {"file_data_number", minimal_with(R"("templates":[{"name":"A","files":[{"name":"a","data":5}]}])")},
      {"credentials_without_nonce", minimal_with(R"("credentials":{"salt":"","data":""})")},
      {"credentials_as_text", minimal_with(R"("credentials":"sealed")")},
      {"invalid_utf8_in_a_text", minimal_with("\"x\":\"\xC3\x28\"")},
  };
  for (const ReadCase& c : cases) {
    auto file = parse_settings_file(c.text);
    // ASSERT stops the test here, because the next line reads error(), which only a failed result
    // has.
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(error_text(file.error()), "This is not a settings file") << c.name;
  }
}

TEST(WriteSettingsFile, LaysTheDocumentOutAsTheFormatSays) {
  SettingsFile file;
  // Only some fields are set, so the expected text also fixes how the defaults are written: id 0,
  // empty strings and false.
  db::Account a;
  a.name = "Work";
  a.email = "ann@example.org";
  a.imap_port = 993;
  a.smtp_port = 465;
  a.sort = 4;
  a.auth = "password";
  file.accounts = {a};
  // theme is given before empty, yet the expected text has empty first: prefs keys are written
  // sorted, while account fields keep a fixed order of their own.
  file.prefs = {{"theme", "dark"}, {"empty", nlohmann::json::object()}};
  file.credentials = Sealed{"c2FsdA==", "bm9uY2U=", "ZGF0YQ=="};
  file.templates = {{"T", "Subject", "<p>é</p>", {}}, {"U", "", "", {{"a.txt", "QQ=="}}}};
  // Compared byte for byte: two-space indentation, empty objects and arrays on one line, é written
  // as itself and not escaped, and no newline at the end. White space inside the raw string
  // counts, so its lines must not be re-indented with the code.
  const std::string expected = R"({
  "format": "mailclient-settings",
  "version": 2,
  "accounts": [
    {
      "id": 0,
      "name": "Work",
      "displayName": "",
      "email": "ann@example.org",
      "color": "",
      "sig": "",
      "adapt": false,
      "provider": "",
      "imapHost": "",
      "imapPort": 993,
      "imapSecurity": "",
      "smtpHost": "",
      "smtpPort": 465,
      "smtpSecurity": "",
      "username": "",
      "appendSent": false,
      "archiveFolder": "",
      "junkFolder": "",
      "sentFolder": "",
      "draftsFolder": "",
      "sort": 4,
      "auth": "password",
      "aliases": ""
    }
  ],
  "prefs": {
    "empty": {},
    "theme": "dark"
  },
  "credentials": {
    "salt": "c2FsdA==",
    "nonce": "bm9uY2U=",
    "data": "ZGF0YQ=="
  },
  "templates": [
    {
      "name": "T",
      "subject": "Subject",
      "body_html": "<p>é</p>",
      "files": []
    },
    {
      "name": "U",
      "subject": "",
      "body_html": "",
      "files": [
        {
          "name": "a.txt",
          "data": "QQ=="
        }
      ]
    }
  ]
})";
  EXPECT_EQ(write_settings_file(file), expected);

  // Reads the literal, not the writer's output, so the parser is checked against the fixed format
  // even if the writer changes.
  auto back = parse_settings_file(expected);
  ASSERT_TRUE(back) << error_text(back.error());
  EXPECT_EQ(back->accounts, file.accounts);
  EXPECT_EQ(back->prefs, file.prefs);
  EXPECT_EQ(back->credentials, file.credentials);
  EXPECT_EQ(back->templates, file.templates);

  // Without secrets and templates both keys are left out, and they read back as absent.
  SettingsFile bare;
  EXPECT_EQ(write_settings_file(bare),
            "{\n  \"format\": \"mailclient-settings\",\n  \"version\": 2,\n  \"accounts\": [],\n  \"prefs\": {}\n}");
}

TEST(Base64, DecodesOnlyCanonicalStandardBase64) {
  EXPECT_EQ(base64_encode("A"), "QQ==");
  EXPECT_EQ(base64_encode(""), "");
  // Canonical means one spelling per value. QQ== gives A and leaves four unused bits, all zero;
  // QR== differs only in those bits, so it is refused, as is QUJ= with its two spare bits not
  // zero. Missing padding, white space, a final newline and the URL-safe characters - and _ are
  // refused too.
  const struct {
    const char* text;
    const char* bytes;  // nullptr: refused
  } cases[] = {
      {"QQ==", "A"},      {"QUI=", "AB"},      {"QUJD", "ABC"},   {"", ""},
      {"QQ", nullptr},    {"QQ=", nullptr},    {"QR==", nullptr}, {"QUJ=", nullptr},
      {"Q Q==", nullptr}, {"QQ==\n", nullptr}, {"QQ-_", nullptr},
  };
  for (const auto& c : cases) {
    auto got = base64_decode(c.text);
    if (c.bytes == nullptr) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(error_text(got.error()), "invalid base64") << c.text;
    } else {
      // If decoding fails, value_or supplies a text that matches no expected value, so the case
      // fails with a readable message.
      EXPECT_EQ(got.value_or("refused"), c.bytes) << c.text;
    }
  }
}

// The non-ASCII letter checks that secrets pass through as UTF-8. The exact plaintext expected
// further down is built from these two entries and must change with them.
const SecretsMap kSecrets = {{"ann@example.org", "pässword-1"}, {"bob@example.org", "1//refresh-token"}};

TEST(Sealing, OpensWithTheSamePassphraseAndFreshSaltAndNonceEachTime) {
  auto first = seal_credentials("correct horse", kSecrets);
  auto second = seal_credentials("correct horse", kSecrets);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->salt, second->salt);
  EXPECT_NE(first->nonce, second->nonce);
  EXPECT_NE(first->data, second->data);
  for (const Sealed& s : {*first, *second}) {
    // Sizes are taken after decoding, because base64 is longer than what it carries: 16 bytes
    // become 24 characters and 12 become 16.
    EXPECT_EQ(base64_decode(s.salt)->size(), 16u);
    EXPECT_EQ(base64_decode(s.nonce)->size(), 12u);
    auto opened = open_credentials("correct horse", s);
    ASSERT_TRUE(opened) << error_text(opened.error());
    EXPECT_EQ(*opened, kSecrets);
  }
}

// The sealed bytes are what the format names: an independent Argon2id (libsodium's, with the
// same parameters) and libsodium's AES-256-GCM open them.
TEST(Sealing, IsArgon2idAndAes256GcmWithTheFormatsParameters) {
  // sodium_init returns 0 the first time, 1 if already initialised and a negative number on
  // failure, so repeated calls from several tests pass. It has to run before the CPU check below.
  ASSERT_EQ(sodium_init() >= 0, true);
  if (crypto_aead_aes256gcm_is_available() == 0) GTEST_SKIP() << "libsodium has no AES-256-GCM on this CPU";
  auto sealed = seal_credentials("correct horse", kSecrets);
  ASSERT_TRUE(sealed);
  const std::string salt = *base64_decode(sealed->salt);
  const std::string nonce = *base64_decode(sealed->nonce);
  const std::string data = *base64_decode(sealed->data);
  unsigned char key[32];
  const std::string pass = "correct horse";
  // libsodium takes the memory limit in bytes, hence 19456 KiB times 1024, which is 19922944. It
  // also reads a fixed 16 bytes of salt with no length argument, so a shorter salt would be read
  // past its end.
  ASSERT_EQ(
      crypto_pwhash(key, sizeof key, pass.data(), pass.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                    /*opslimit=*/2, /*memlimit=*/19456 * 1024, crypto_pwhash_ALG_ARGON2ID13),
      0);
  // The buffer is as long as the ciphertext with its 16-byte tag, more than the plaintext needs;
  // plain_len receives the real length and the resize below cuts off the rest.
  std::string plain(data.size(), '\0');
  unsigned long long plain_len = 0;
  // No additional data is passed, so sealing must not bind any either: the tag would not match and
  // the call would return nonzero.
  ASSERT_EQ(crypto_aead_aes256gcm_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plain_len, nullptr,
                                          reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0,
                                          reinterpret_cast<const unsigned char*>(nonce.data()), key),
            0);
  plain.resize(plain_len);
  EXPECT_EQ(plain, R"({"ann@example.org":"pässword-1","bob@example.org":"1//refresh-token"})");
}

// Seals `plaintext` with libsodium's Argon2id and AES-256-GCM under the format's parameters.
Sealed sodium_seal(const std::string& passphrase, const std::string& plaintext) {
  // 32 bytes of key select AES-256; the salt and nonce sizes are those the program itself
  // produces.
  unsigned char salt[16], nonce[12], key[32];
  randombytes_buf(salt, sizeof salt);
  randombytes_buf(nonce, sizeof nonce);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(crypto_pwhash(key, sizeof key, passphrase.data(), passphrase.size(), salt, 2, 19456 * 1024,
                          crypto_pwhash_ALG_ARGON2ID13),
            0);
  // Room for the 16-byte tag that encryption appends: 29 bytes of plaintext give 45 bytes of
  // output.
  std::string out(plaintext.size() + 16, '\0');
  unsigned long long len = 0;
  crypto_aead_aes256gcm_encrypt(reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(plaintext.data()), plaintext.size(), nullptr, 0,
                                nullptr, nonce, key);
  out.resize(len);
  // These arrays have no terminator and may contain zero bytes, so their lengths are passed
  // explicitly.
  return {base64_encode({reinterpret_cast<char*>(salt), sizeof salt}),
          base64_encode({reinterpret_cast<char*>(nonce), sizeof nonce}), base64_encode(out)};
}

TEST(Sealing, OpensWhatAnotherImplementationSealedAndNeverQuotesItsSecrets) {
  ASSERT_EQ(sodium_init() >= 0, true);
  if (crypto_aead_aes256gcm_is_available() == 0) GTEST_SKIP() << "libsodium has no AES-256-GCM on this CPU";
  auto opened = open_credentials("correct horse", sodium_seal("correct horse", R"({"ann@example.org":"hunter2"})"));
  ASSERT_TRUE(opened) << error_text(opened.error());
  EXPECT_EQ(*opened, (SecretsMap{{"ann@example.org", "hunter2"}}));
  // All three decrypt correctly and fail only afterwards: a JSON string instead of an object, a
  // list where a secret should be a string, and an object without its closing brace. Each contains
  // hunter2, so comparing the whole error text also proves that none of the plaintext is repeated
  // in it.
  for (const std::string plaintext :
       {R"("hunter2")", R"({"ann@example.org":["hunter2"]})", R"({"ann@example.org":"hunter2")"}) {
    auto r = open_credentials("correct horse", sodium_seal("correct horse", plaintext));
    ASSERT_FALSE(r) << plaintext;
    EXPECT_EQ(error_text(r.error()), "The sealed credentials are not a list of secrets") << plaintext;
  }
}

TEST(Sealing, RefusesAlteredDataAndOtherPassphrases) {
  auto sealed = seal_credentials("correct horse", kSecrets);
  ASSERT_TRUE(sealed);
  Sealed changed_middle = *sealed;
  char& c = changed_middle.data[changed_middle.data.size() / 2];
  // Picks a letter that differs from the current one, so the data always changes yet remains valid
  // base64. The refusal must then come from the tag check, not from decoding.
  c = c == 'A' ? 'B' : 'A';
  Sealed short_data = *sealed;
  // One byte less than the 16-byte tag, so there cannot be a valid ciphertext in it.
  short_data.data = base64_encode(std::string(15, 'x'));
  Sealed short_salt = *sealed;
  short_salt.salt = base64_encode("1234567");
  Sealed long_nonce = *sealed;
  long_nonce.nonce = base64_encode(std::string(16, 'n'));
  Sealed bad_base64 = *sealed;
  // Without its last character the length is no longer a multiple of four, so this fails in
  // decoding, before any decryption.
  bad_base64.data = sealed->data.substr(0, sealed->data.size() - 1);

  // The passphrase is used exactly as typed, without trimming or folding case. Altered data gives
  // the same text as a wrong passphrase, since a failed tag cannot tell the two apart; malformed
  // salt, nonce or base64 each give their own.
  const struct {
    const char* name;
    std::string passphrase;
    Sealed sealed;
    std::string error;
  } cases[] = {
      {"other_letter_case", "Correct horse", *sealed, "Wrong passphrase"},
      {"trailing_space", "correct horse ", *sealed, "Wrong passphrase"},
      {"changed_middle_of_data", "correct horse", changed_middle, "Wrong passphrase"},
      {"data_shorter_than_a_tag", "correct horse", short_data, "Wrong passphrase"},
      {"salt_shorter_than_8_bytes", "correct horse", short_salt, "Salt is too short"},
      {"nonce_of_16_bytes", "correct horse", long_nonce, "invalid nonce length 16, expected 12"},
      {"data_not_base64", "correct horse", bad_base64, "invalid base64"},
  };
  for (const auto& k : cases) {
    auto opened = open_credentials(k.passphrase, k.sealed);
    ASSERT_FALSE(opened) << k.name;
    EXPECT_EQ(error_text(opened.error()), k.error) << k.name;
  }
}

}  // namespace
}  // namespace tovrel::exporting
