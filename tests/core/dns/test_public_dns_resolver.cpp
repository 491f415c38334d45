/*
 * Runs PublicDnsResolver against servers on this machine: a small HTTPS server plays the DoH
 * provider, loopback addresses play the plain name servers, and the system lookup is usually
 * replaced by a coroutine. A test sets the HTTPS server's status and body, resolves, then compares
 * the addresses and the captured "PublicDNS" log lines. The path under test is the first plain
 * entry, the DoH entry, the remaining plain entries, and finally the system lookup. A step that
 * yields no address hands over to the next, and when all of them do the result is empty.
 */
#include "core/transport/tiny_https_server.h"
#include "dns/public_dns_resolver.h"
#include "infra/log.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace solvane;
using namespace solvane::test;

namespace {

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave the call itself instead of being stored in the task and thrown where the task is
// awaited.
QCoro::Task<QList<QHostAddress>> failingLookup(QString host) {
    throw std::runtime_error(QStringLiteral("Failed host lookup: '%1'").arg(host).toStdString());
    co_return {};
}

// Holds no IPv4 address at all, so a resolver that drops IPv6 is left with nothing.
QCoro::Task<QList<QHostAddress>> ipv6OnlyLookup(QString) {
    co_return QList<QHostAddress>{QHostAddress(QStringLiteral("::1")),
                                  QHostAddress(QStringLiteral("fe80::1"))};
}

class PublicDnsResolverTest : public testing::Test {
protected:
    TinyHttpsServer doh;

    // Builds a resolver whose steps all stay local. The DoH server's own CA bundle is added so
    // that its certificate is accepted, and the system lookup fails unless a test replaces it
    // afterwards.
    PublicDnsResolver makeResolver(const QString& host = QStringLiteral("fallback.solvane.test")) {
        Settings settings = Settings::defaults();
        settings.fallbackApiHost = host;
        settings.dohHost = doh.hostAndPort();
        settings.extraCaBundle = doh.caBundle();
        // Name servers on loopback addresses where nothing listens: asked, they fail at once.
        settings.publicDnsServers = {QStringLiteral("AliDNS 127.0.0.56"),
                                     QStringLiteral("114DNS 127.0.0.57")};
        PublicDnsResolver resolver(settings);
        resolver.setHostLookup(failingLookup);
        return resolver;
    }
};

} // namespace

TEST_F(PublicDnsResolverTest, ProvidersAreTriedInOrderWithTheDohEntrySecond) {
    // Two configured entries become three servers, with the DoH entry inserted after the first.
    // Each configured string is a name, a space and an address; the name is what the log lines
    // show.
    const auto servers = makeResolver().servers();
    ASSERT_EQ(servers.size(), 3);
    EXPECT_EQ(servers[0].name, "AliDNS");
    EXPECT_EQ(servers[1].name, "AliDNS-DoH");
    EXPECT_TRUE(servers[1].isDoH);
    EXPECT_EQ(servers[1].dohPath, "/resolve");
    EXPECT_EQ(servers[2].name, "114DNS");
}

TEST_F(PublicDnsResolverTest, DohAnswerKeepsOnlyARecordsInOrder) {
    // Of the four records the type 5 one (a CNAME) and the type 1 one without data are dropped;
    // the two left keep the order in which they were sent.
    doh.body = R"({"Status":0,"Answer":[{"name":"fallback.solvane.test","type":5,"data":"edge.example."},
                  {"type":1,"data":"127.0.0.21"},{"type":1},{"type":1,"data":"127.0.0.22"}]})";
    auto resolver = makeResolver();
    LogCapture capture;
    EXPECT_EQ(wait(resolver.resolve()), (QStringList{"127.0.0.21", "127.0.0.22"}));
    EXPECT_TRUE(capture.linesOf("PublicDNS")
                    .contains("Resolved via AliDNS-DoH: fallback.solvane.test -> [127.0.0.21, 127.0.0.22]"));
    EXPECT_TRUE(
        capture.linesOf("PublicDNS").contains("AliDNS failed: DNS lookup failed: Invalid reply received"))
        << "the first plain entry was asked first, at its own address, where nothing answers";
    // A single request shows that the answer was taken from the first DoH reply and that only A
    // records were asked for.
    ASSERT_EQ(doh.requestLines.size(), 1);
    EXPECT_EQ(doh.requestLines.front(), "GET /resolve?name=fallback.solvane.test&type=A HTTP/1.1");
}

TEST_F(PublicDnsResolverTest, OnlyADataHoldingADottedIpv4AddressBecomesAnAddress) {
    struct Case {
        const char* data; // JSON text of the A record's "data"
        bool kept;
    };
    const std::vector<Case> cases = {
        {R"("127.0.0.31")", true},      {R"("0.0.0.0")", true},
        {R"("255.255.255.255")", true}, {R"("127.1")", false},
        {R"("0x7f.0.0.1")", false},     {R"("127.000.0.1")", false},
        {R"("256.0.0.1")", false},      {R"("::1")", false},
        {R"(" 127.0.0.1")", false},     {R"("127.0.0.1\n")", false},
        {R"("1.2.3.4.5")", false},      {R"("")", false},
        {"2130706433", false},          {R"({"ip":"127.0.0.1"})", false},
        {R"(["127.0.0.1"])", false},    {"true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // The data is pasted in as raw JSON, so it may be a number, an object or an array. A valid
        // second record follows in each case, which shows that a bad record is skipped without
        // losing the rest of the answer.
        doh.body = QByteArray(R"({"Status":0,"Answer":[{"type":1,"data":)") + c.data +
                   R"(},{"type":1,"data":"127.0.0.22"}]})";
        auto resolver = makeResolver();
        const QStringList expected = c.kept ? QStringList{QString::fromUtf8(c.data).remove('"'), "127.0.0.22"}
                                            : QStringList{"127.0.0.22"};
        EXPECT_EQ(wait(resolver.resolve()), expected);
    }
}

TEST_F(PublicDnsResolverTest, ADeeplyNestedAnswerIsRefusedLikeAMalformedOne) {
    // The first body is well-formed JSON, only nested 30000 deep; the second is never closed. Both
    // are a little over 60000 bytes and so below the 64 KiB limit, which means the nesting and not
    // the size gets them refused.
    for (const QByteArray& body : {QByteArray(R"({"Answer":[{"type":1,"data":)") + QByteArray(30000, '[') +
                                       QByteArray(30000, ']') + "}]}",
                                   QByteArray(R"({"Answer":[{"type":1,"data":)") + QByteArray(60000, '{')}) {
        doh.body = body;
        auto resolver = makeResolver();
        LogCapture capture;
        EXPECT_TRUE(wait(resolver.resolve()).isEmpty());
        EXPECT_TRUE(
            capture.linesOf("PublicDNS").contains("AliDNS-DoH failed: DoH answer is not a JSON object"))
            << capture.linesOf("PublicDNS").join('\n').toStdString();
    }
}

TEST_F(PublicDnsResolverTest, DohFailureAndEmptyAnswerAreToldApart) {
    struct Case {
        int status;
        QByteArray body;
        bool failureLine;
    };
    // Both cases end without an address, but only the 503 may be logged as a failure. A 200 reply
    // without an "Answer" is a valid empty result.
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
        // Matters only for the empty answer: there no DoH failure line may appear, whatever its
        // reason, while the check above looks just for the one naming 503.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [](const QString& l) { return l.startsWith("AliDNS-DoH failed"); }) &&
                     !c.failureLine);
        EXPECT_TRUE(lines.contains("All public DNS failed, fallback to system DNS"));
        EXPECT_TRUE(lines.contains("System DNS failed: Failed host lookup: 'fallback.solvane.test'"));
    }
}

// A DoH provider answering without end is cut off at 64 KiB: a typed failure, and the next step goes on.
TEST_F(PublicDnsResolverTest, ADohAnswerOverItsLimitIsATypedFailure) {
    // The body is valid JSON of 10 MiB, 160 times the limit, so its length is the only ground for
    // refusing it.
    doh.body = R"({"Status":0,"Comment":")" + QByteArray(10 * 1024 * 1024, 'x') + R"("})";
    auto resolver = makeResolver();
    LogCapture capture;
    EXPECT_TRUE(wait(resolver.resolve()).isEmpty());
    const QStringList lines = capture.linesOf("PublicDNS");
    EXPECT_TRUE(lines.contains("AliDNS-DoH failed: DoH answer is larger than 64 KiB"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("All public DNS failed, fallback to system DNS"));
}

TEST_F(PublicDnsResolverTest, IPv6OnlyAnswersGiveNothing) {
    doh.body = R"({"Status":0})";
    auto resolver = makeResolver();
    // Replaces the failing lookup set by makeResolver. The DoH reply is empty and the plain
    // entries fail, so resolution gets as far as this lookup.
    resolver.setHostLookup(ipv6OnlyLookup);
    EXPECT_TRUE(wait(resolver.resolve()).isEmpty());
}

TEST_F(PublicDnsResolverTest, TheSystemResolverAnswersFromTheHostsFile) {
    doh.body = R"({"Status":0})";
    Settings settings = Settings::defaults();
    settings.fallbackApiHost = QStringLiteral("localhost");
    settings.publicDnsServers = {};
    settings.dohHost = doh.hostAndPort();
    settings.extraCaBundle = doh.caBundle();
    // Built without makeResolver because the real system lookup has to stay in place; the system
    // step is then called directly, without the providers before it.
    PublicDnsResolver resolver(settings);
    LogCapture capture;
    const QStringList result = wait(resolver.resolveViaSystemDns());
    EXPECT_TRUE(result.contains("127.0.0.1"));
    // localhost may also map to ::1, so the loop makes sure that no address with a colon is passed
    // on.
    for (const QString& ip : result)
        EXPECT_FALSE(ip.contains(':'));
    EXPECT_TRUE(
        capture.linesOf("PublicDNS")
            .contains(QStringLiteral("System DNS resolved: localhost -> [%1]").arg(result.join(", "))));
}

namespace {

// dnsmasq from the system, on 127.0.0.54:53 inside the test's own network namespace, answering the fallback
// host with two addresses and nothing else (no upstream, no hosts file).
class Dnsmasq {
public:
    // Returns once dnsmasq has logged "started", so queries are not sent too early. The loop also
    // ends after 10 seconds, or sooner when 500 ms pass without output or the process exits. The
    // channels are merged because the log goes to standard error.
    Dnsmasq() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("dnsmasq"),
                       {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"),
                        QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"),
                        QStringLiteral("--user=root"), QStringLiteral("--pid-file="),
                        QStringLiteral("--log-facility=-"), QStringLiteral("--bind-interfaces"),
                        QStringLiteral("--listen-address=127.0.0.54"), QStringLiteral("--port=53"),
                        QStringLiteral("--host-record=fallback.solvane.test,127.0.0.21,::21"),
                        QStringLiteral("--host-record=fallback.solvane.test,127.0.0.22")});
        QElapsedTimer clock;
        clock.start();
        while (!output_.contains("started") && clock.elapsed() < 10000 && process_.waitForReadyRead(500))
            output_ += process_.readAll();
    }
    // Waits up to 5 seconds for the process to end, so that the address and port are free again
    // for whoever binds them next.
    ~Dnsmasq() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // Tells whether the start message was seen, not whether the process is still alive now.
    bool running() const { return output_.contains("started"); }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

} // namespace

// The plain entries ask their own name server: a silent one is given up after the time limit, the DoH entry
// fails, and a real DNS server on loopback answers with the fallback host's IPv4 addresses.
TEST_F(PublicDnsResolverTest, PlainEntriesAskTheirOwnNameServerOverUdp) {
    Dnsmasq dnsmasq;
    ASSERT_TRUE(dnsmasq.running()) << dnsmasq.output().toStdString();
    QUdpSocket silent; // takes every query and answers none
    // The socket has to be bound, even though it is never read. On a loopback port without a
    // listener the query would fail at once, and the time limit would not be exercised.
    ASSERT_TRUE(silent.bind(QHostAddress(QStringLiteral("127.0.0.55")), 53));
    doh.status = 503;

    Settings settings = Settings::defaults();
    settings.fallbackApiHost = QStringLiteral("fallback.solvane.test");
    settings.dohHost = doh.hostAndPort();
    settings.extraCaBundle = doh.caBundle();
    settings.publicDnsServers = {QStringLiteral("Silent 127.0.0.55"), QStringLiteral("Dnsmasq 127.0.0.54")};
    PublicDnsResolver resolver(settings);
    resolver.setHostLookup(failingLookup);
    LogCapture capture;
    // Reached through the third server: the silent one takes its 3000 ms, DoH returns 503, then
    // dnsmasq answers. Its record for ::21 must not show up in the result.
    EXPECT_EQ(wait(resolver.resolve()), (QStringList{"127.0.0.21", "127.0.0.22"}));
    const QStringList lines = capture.linesOf("PublicDNS");
    EXPECT_TRUE(lines.contains("Silent failed: no answer within 3000 ms")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Resolved via Dnsmasq: fallback.solvane.test -> [127.0.0.21, 127.0.0.22]"))
        << lines.join('\n').toStdString();
    // The unread datagram is still queued in the socket, which proves that the query went to the
    // entry's own address.
    EXPECT_GT(silent.pendingDatagramSize(), 0) << "the silent server was asked";

    // A host the server does not know: no addresses, and the system step comes last.
    settings.fallbackApiHost = QStringLiteral("unknown.solvane.test");
    settings.publicDnsServers = {QStringLiteral("Dnsmasq 127.0.0.54")};
    // A new resolver is built from the changed settings. The DoH server still answers 503 and the
    // system lookup fails, so no step is left that could supply an address.
    PublicDnsResolver unknown(settings);
    unknown.setHostLookup(failingLookup);
    EXPECT_TRUE(wait(unknown.resolve()).isEmpty());
}
