/*
 * Checks how the fallback API host is resolved through public DNS servers, a DNS-over-HTTPS (DoH)
 * entry and finally the system's DNS. A local HTTPS server plays the DoH endpoint and records its
 * requests, while a replaceable lookup function takes the place of ordinary DNS. Tests set the
 * server's status and body before resolving, then use the addresses and the PublicDNS log lines to
 * tell which step answered or failed.
 */
#include "infra/log.h"
#include "network/public_dns_resolver.h"
#include "support/wait.h"
#include "tiny_https_server.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace solvane;
using namespace solvane::test;

namespace {

QCoro::Task<QList<QHostAddress>> failingLookup(QString host) {
    throw std::runtime_error(QStringLiteral("Failed host lookup: '%1'").arg(host).toStdString());
    // Never reached, but it makes this function a coroutine: the exception is then stored in the
    // task and appears when it is awaited, not at the call.
    co_return {};
}

QCoro::Task<QList<QHostAddress>> ipv6OnlyLookup(QString) {
    co_return QList<QHostAddress>{QHostAddress(QStringLiteral("::1")),
                                  QHostAddress(QStringLiteral("fe80::1"))};
}

class PublicDnsResolverTest : public testing::Test {
protected:
    TinyHttpsServer doh;

    PublicDnsResolver makeResolver(const QString& host = QStringLiteral("fallback.solvane.test")) {
        Settings settings = Settings::defaults();
        settings.fallbackApiHost = host;
        settings.dohHost = doh.hostAndPort();
        // Lets the resolver accept the certificate of the local server.
        settings.extraCaBundle = doh.caBundle();
        settings.publicDnsServers = {QStringLiteral("AliDNS 223.5.5.5"),
                                     QStringLiteral("114DNS 114.114.114.114")};
        PublicDnsResolver resolver(settings);
        // This lookup serves both the public servers and the system step, so by default the DoH
        // entry alone can give an answer.
        resolver.setHostLookup(failingLookup);
        return resolver;
    }
};

} // namespace

TEST_F(PublicDnsResolverTest, ProvidersAreTriedInOrderWithTheDohEntrySecond) {
    const auto servers = makeResolver().servers();
    // Two servers are configured; the third entry is the DoH one, placed after the first.
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers[0].name, "AliDNS");
    EXPECT_EQ(servers[1].name, "AliDNS-DoH");
    EXPECT_TRUE(servers[1].isDoH);
    EXPECT_EQ(servers[1].dohPath, "/resolve");
    EXPECT_EQ(servers[2].name, "114DNS");
}

TEST_F(PublicDnsResolverTest, DohAnswerKeepsOnlyARecordsInOrder) {
    // Type 5 is a CNAME and type 1 an A record. The CNAME and the A record without data are
    // skipped, which leaves two addresses in their original order.
    doh.body = R"({"Status":0,"Answer":[{"name":"fallback.solvane.test","type":5,"data":"edge.example."},
                  {"type":1,"data":"127.0.0.21"},{"type":1},{"type":1,"data":"127.0.0.22"}]})";
    auto resolver = makeResolver();
    LogCapture capture;
    EXPECT_EQ(wait(resolver.resolve()), (QStringList{"127.0.0.21", "127.0.0.22"}));
    EXPECT_TRUE(capture.linesOf("PublicDNS")
                    .contains("Resolved via AliDNS-DoH: fallback.solvane.test -> [127.0.0.21, 127.0.0.22]"));
    EXPECT_TRUE(
        capture.linesOf("PublicDNS").contains("AliDNS failed: Failed host lookup: 'fallback.solvane.test'"));
    // The first usable answer ends the search after a single HTTPS request.
    ASSERT_EQ(doh.requestLines.size(), 1);
    EXPECT_EQ(doh.requestLines.front(), "GET /resolve?name=fallback.solvane.test&type=A HTTP/1.1");
}

TEST_F(PublicDnsResolverTest, DohFailureAndEmptyAnswerAreToldApart) {
    struct Case {
        int status;
        QByteArray body;
        bool failureLine;
    };
    // Status 503 must be logged as a failure of the DoH entry, while a valid reply without answers
    // must not be. Both leave the result empty and move on to the system's DNS.
    for (const Case& c : {Case{503, "{}", true}, Case{200, R"({"Status":0})", false}}) {
        SCOPED_TRACE(c.status);
        doh.status = c.status;
        doh.body = c.body;
        auto resolver = makeResolver();
        LogCapture capture;
        EXPECT_TRUE(wait(resolver.resolve()).isEmpty());
        const QStringList lines = capture.linesOf("PublicDNS");
        const bool hasFailure = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith("AliDNS-DoH failed: ") && l.contains("DoH returned 503");
        });
        EXPECT_EQ(hasFailure, c.failureLine) << lines.join('\n').toStdString();
        // Matters for the 200 row, where no failure line may appear, whatever its text; in the 503
        // row the second condition makes it false anyway.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [](const QString& l) { return l.startsWith("AliDNS-DoH failed"); }) &&
                     !c.failureLine);
        EXPECT_TRUE(lines.contains("All public DNS failed, fallback to system DNS"));
        EXPECT_TRUE(lines.contains("System DNS failed: Failed host lookup: 'fallback.solvane.test'"));
    }
}

TEST_F(PublicDnsResolverTest, IPv6OnlyAnswersGiveNothing) {
    doh.body = R"({"Status":0})";
    auto resolver = makeResolver();
    // Replaces the failing lookup with one that succeeds, so the empty result comes from dropping
    // IPv6 addresses and not from an error.
    resolver.setHostLookup(ipv6OnlyLookup);
    EXPECT_TRUE(wait(resolver.resolve()).isEmpty());
}

TEST_F(PublicDnsResolverTest, TheSystemResolverAnswersFromTheHostsFile) {
    doh.body = R"({"Status":0})";
    // Built by hand because makeResolver() would install the failing lookup, and this test needs
    // the real one.
    Settings settings = Settings::defaults();
    settings.fallbackApiHost = QStringLiteral("localhost");
    settings.publicDnsServers = {};
    settings.dohHost = doh.hostAndPort();
    settings.extraCaBundle = doh.caBundle();
    PublicDnsResolver resolver(settings);
    LogCapture capture;
    // Calls the last step directly, so the outcome does not depend on the servers before it.
    const QStringList result = wait(resolver.resolveViaSystemDns());
    EXPECT_TRUE(result.contains("127.0.0.1"));
    // Only IPv6 addresses contain a colon, and localhost often has one beside 127.0.0.1.
    for (const QString& ip : result)
        EXPECT_FALSE(ip.contains(':'));
    EXPECT_TRUE(
        capture.linesOf("PublicDNS")
            .contains(QStringLiteral("System DNS resolved: localhost -> [%1]").arg(result.join(", "))));
}
