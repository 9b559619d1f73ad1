/*
 * Tests how a mail address leads to a provider preset, first in parts and then as a whole.
 * lookup_domain and classify_mx_hosts are checked from tables without any network; the Lookups
 * fixture then runs provider_from_email against a local dnsmasq and a server that never answers.
 * Each of its tests calls point_resolvers before the first lookup, choosing which server plays the
 * system's resolver and which the fallback. The query count of the silent server then shows
 * whether a resolver was asked that should have been left alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/detect_provider.h"
#include "detect/provider.h"
#include "harness/dns_server.h"
#include "harness/temp_dir.h"
#include "platform/dns.h"

namespace tovrel::detect {
namespace {

using testing::Dnsmasq;
using testing::SilentDnsServer;
using testing::TempDir;

// A domain of `bytes` bytes ending in ".test", in labels of at most 63 bytes.
std::string domain_of(std::size_t bytes) {
  std::string d;
  // The 5 is the length of ".test". For 253 bytes, 248 remain for the labels: 63, 63, 63 and 56
  // letters with three dots between them. For 254 the last label has 57.
  while (d.size() + 5 < bytes) {
    const std::size_t room = bytes - 5 - d.size();
    if (!d.empty()) d += '.';
    // The dot has been appended by now, so d.empty() is true only for the first label; the later
    // ones give up one byte of room for their dot.
    d += std::string(std::min<std::size_t>(63, room - (d.empty() ? 0 : 1)), 'a');
  }
  return d + ".test";
}

struct DomainCase {
  const char* name;
  std::string email;
  // nullopt means that the text holds no domain worth looking up.
  std::optional<std::string> domain;
};

TEST(LookupDomain, TakesTheTextAfterTheLastAtSign) {
  // Spaces and trailing dots are dropped and ASCII letters lowered, while the bytes of a non-ASCII
  // letter stay as they are. Text without an at sign is taken whole as a domain. The length limit
  // applies to the domain alone: "ann@" plus 253 bytes passes, and one byte more does not.
  const DomainCase cases[] = {
      {"plain", "ann@example.org", "example.org"},
      {"case_dot_and_space", "ann@Example.ORG. \t", "example.org"},
      {"leading_space", "ann@ example.org", "example.org"},
      {"many_trailing_dots", "ann@example.org...", "example.org"},
      {"bare_domain", "Example.Org", "example.org"},
      {"two_at_signs", "a@b@example.org", "example.org"},
      {"non_ascii_kept", "ann@\xC3\x9Cml.Example", "\xC3\x9Cml.example"},
      {"single_label", "ann@localhost", std::nullopt},
      {"empty", "", std::nullopt},
      {"ends_in_at", "ann@", std::nullopt},
      {"only_dots", "ann@...", std::nullopt},
      {"253_bytes", "ann@" + domain_of(253), domain_of(253)},
      {"254_bytes", "ann@" + domain_of(254), std::nullopt},
  };
  // Checks the helper first; a wrong length would make the two boundary cases above test something
  // else.
  ASSERT_EQ(domain_of(253).size(), 253u);
  ASSERT_EQ(domain_of(254).size(), 254u);
  for (const DomainCase& c : cases) EXPECT_EQ(lookup_domain(c.email), c.domain) << c.name;
}

struct ClassifyCase {
  const char* name;
  std::vector<std::string> hosts;
  std::string_view preset;
};

TEST(ClassifyMxHosts, AsksEachProviderOverTheWholeList) {
  // The order of the hosts does not matter, only the rank of the providers: Outlook before Gmail,
  // Gmail before iCloud, iCloud before Yahoo. A host must have a label in front of the provider's
  // zone, so "google.com" itself and "notgoogle.com" both fall to the generic kImap, as does the
  // empty host of a null MX.
  const ClassifyCase cases[] = {
      {"m365", {"example-org.mail.protection.outlook.com"}, kOutlook},
      {"microsoft_dedicated", {"example-org.a-v1.mx.microsoft"}, kOutlook},
      {"outlook_consumer", {"hotmail-com.olc.protection.outlook.com"}, kOutlook},
      {"google", {"aspmx.l.google.com"}, kGmail},
      {"googlemail", {"aspmx2.googlemail.com"}, kGmail},
      {"icloud", {"mx01.mail.icloud.com"}, kIcloud},
      {"yahoo", {"mta5.am0.yahoodns.net"}, kYahoo},
      {"own_host", {"mail.example.org"}, kImap},
      {"own_then_m365", {"mail.example.org", "example-org.mail.protection.outlook.com"}, kOutlook},
      {"google_first_microsoft_later", {"aspmx.l.google.com", "x.mail.protection.outlook.com"}, kOutlook},
      {"microsoft_first_google_later", {"x.mail.protection.outlook.com", "aspmx.l.google.com"}, kOutlook},
      {"icloud_and_google", {"mx01.mail.icloud.com", "aspmx.l.google.com"}, kGmail},
      {"yahoo_and_icloud", {"mta5.am0.yahoodns.net", "mx01.mail.icloud.com"}, kIcloud},
      {"bare_google_domain", {"google.com"}, kImap},
      {"bare_yahoo_zone", {"yahoodns.net"}, kImap},
      {"bare_protection_zone", {"mail.protection.outlook.com"}, kImap},
      {"suffix_without_its_dot", {"notgoogle.com"}, kImap},
      {"null_mx", {""}, kImap},
  };
  for (const ClassifyCase& c : cases) EXPECT_EQ(classify_mx_hosts(c.hosts), c.preset) << c.name;
}

// Lookups against a dnsmasq of the test's own; every resolver of the layer points at a
// server of this test.
struct Lookups : ::testing::Test {
  TempDir dir;
  SilentDnsServer silent;
  // Declared before dns because members are initialised in declaration order and the dnsmasq
  // arguments use it.
  const std::string long_domain = domain_of(253);
  // caps.test and nullmx.test are given as raw MX data, to serve a host in capitals with a
  // trailing dot and the lone "." of a null MX. nomx.test has an address but no MX record.
  Dnsmasq dns{{
      "--mx-host=biz.test,biz-test.mail.protection.outlook.com,0",
      "--mx-host=dedicated.test,dedicated-test.a-v1.mx.microsoft,0",
      "--mx-host=consumer.test,consumer-test.olc.protection.outlook.com,10",
      "--mx-host=workspace.test,aspmx.l.google.com,1",
      "--mx-host=workspace.test,alt1.aspmx.l.google.com,5",
      "--mx-host=oldgoogle.test,aspmx2.googlemail.com,5",
      "--mx-host=apple.test,mx01.mail.icloud.com,10",
      "--mx-host=yahoo.test,mta5.am0.yahoodns.net,1",
      "--mx-host=own.test,mail.own.test,10",
      "--mx-host=mixed.test,mail.mixed.test,5",
      "--mx-host=mixed.test,mixed-test.mail.protection.outlook.com,20",
      "--mx-host=both.test,aspmx.l.google.com,1",
      "--mx-host=both.test,both-test.mail.protection.outlook.com,50",
      "--dns-rr=caps.test,15," + testing::mx_rdata_hex(10, "ASPMX.L.GOOGLE.COM."),
      "--dns-rr=nullmx.test,15," + testing::mx_rdata_hex(0, "."),
      "--host-record=nomx.test,10.0.0.1",
      "--mx-host=" + long_domain + ",aspmx.l.google.com,1",
  }};

  // The system configuration names 127.0.0.1 on `port`; the fallback is `fallback_port`.
  void point_resolvers(std::uint16_t system_port, std::uint16_t fallback_port, bool readable_system = true) {
    // When readable_system is false the file is never written, so the settings name a path that
    // does not exist in this test's fresh directory.
    const auto conf = dir / "resolv.conf";
    if (readable_system) testing::write_file(conf, "nameserver 127.0.0.1\n");
    platform::use_dns_settings(
        {.resolv_conf = conf, .resolv_conf_port = system_port, .fallback = {{"127.0.0.1", fallback_port}}});
  }
  // The settings outlive the fixture, so they are put back to their defaults here. This body runs
  // before the members are destroyed, while both servers still exist.
  ~Lookups() override { platform::use_dns_settings({}); }
};

TEST_F(Lookups, AnswersEachProvidersPresetFromTheSystemsResolver) {
  point_resolvers(dns.port(), silent.port());
  // "imap" and nullopt are different answers: own.test has an MX host of no known provider, while
  // nomx.test and missing.test have no MX record at all. The system resolver's empty answer is
  // final, which the untouched silent server confirms at the end.
  const struct {
    std::string email;
    std::optional<std::string> preset;
  } cases[] = {
      {"ann@biz.test", "outlook"},          {"ann@dedicated.test", "outlook"}, {"ann@consumer.test", "outlook"},
      {"ANN@Workspace.TEST. ", "gmail"},    {"oldgoogle.test", "gmail"},       {"ann@apple.test", "icloud"},
      {"ann@yahoo.test", "yahoo"},          {"ann@own.test", "imap"},          {"ann@mixed.test", "outlook"},
      {"ann@both.test", "outlook"},         {"ann@caps.test", "gmail"},        {"ann@nullmx.test", "imap"},
      {"ann@" + long_domain, "gmail"},      {"ann@nomx.test", std::nullopt},   {"ann@missing.test", std::nullopt},
      {"ann@bad..name.test", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_from_email(c.email), c.preset) << c.email;
  EXPECT_EQ(commands::detect_provider("ann@yahoo.test"), "yahoo");
  // The command turns a missing preset into null, where provider_from_email gives nullopt.
  EXPECT_EQ(commands::detect_provider("ann@missing.test"), nullptr);
  EXPECT_EQ(silent.queries(), 0) << "the fallback was asked although the system's resolver answered";
}

TEST_F(Lookups, AsksTheFallbackWhenTheSystemConfigurationCannotBeRead) {
  // The silent server sits on the system port, so a lookup that used that port in spite of the
  // missing file would be counted.
  point_resolvers(silent.port(), dns.port(), /*readable_system=*/false);
  EXPECT_EQ(provider_from_email("ann@workspace.test"), "gmail");
  EXPECT_EQ(provider_from_email("ann@own.test"), "imap");
  EXPECT_EQ(silent.queries(), 0);
}

TEST_F(Lookups, MakesNoQueryForTextThatCannotBeADomain) {
  point_resolvers(silent.port(), silent.port());
  for (const std::string& email : std::vector<std::string>{"ann@localhost", "", "ann@", "ann@" + domain_of(254)}) {
    EXPECT_EQ(provider_from_email(email), std::nullopt) << email;
  }
  // A query would have kept the call waiting for its 5 seconds, long enough to be counted.
  EXPECT_EQ(silent.queries(), 0);
}

TEST_F(Lookups, AServerThatNeverAnswersGivesNullAfterFiveSeconds) {
  // The fallback could answer for workspace.test with "gmail", so nullopt below shows that a
  // timeout does not end in the fallback's answer.
  point_resolvers(silent.port(), dns.port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(provider_from_email("ann@workspace.test"), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  // At least one, since the resolver may repeat its query within the limit.
  EXPECT_GE(silent.queries(), 1);
  // Slightly under 5 seconds to allow for timer rounding; the upper bound leaves room for a slow
  // machine.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::milliseconds(6500)) << "the lookup outlived its limit";
}

}  // namespace
}  // namespace tovrel::detect
