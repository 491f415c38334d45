#include "account/network_error_formatter.h"
#include "channel/proxy_http_exception.h"
#include "channel/service_unavailable_exception.h"
#include "infra/coro.h"
#include "support/wait.h"
#include "transport/transport_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace solvane;
using namespace solvane::test;
using Kind = TransportError::Kind;

namespace {

const QUrl kUri(QStringLiteral("https://api.solvane.test/pbxproj/login"));

template <class E> std::exception_ptr ptr(E error) {
    return std::make_exception_ptr(std::move(error));
}

// v4 answers with a duplicate, v6 as scripted.
enum class V6 { Fails, Empty, Answers };
QCoro::Task<QStringList> answer(QAbstractSocket::NetworkLayerProtocol family, V6 v6) {
    if (family == QAbstractSocket::IPv4Protocol)
        co_return QStringList{"127.0.0.9", "127.0.0.10", "127.0.0.9"};
    if (v6 == V6::Fails)
        throw std::runtime_error("Failed host lookup");
    co_return v6 == V6::Empty ? QStringList{} : QStringList{"::1"};
}
NetworkErrorFormatter::FamilyLookup lookupWith(V6 v6) {
    return [v6](QString, QAbstractSocket::NetworkLayerProtocol family) { return answer(family, v6); };
}
// Answers only when the test releases it, long after the formatter's limit.
Completion<void> releaseLateLookups;
QCoro::Task<QStringList> late(QString, QAbstractSocket::NetworkLayerProtocol) {
    co_await releaseLateLookups;
    co_return QStringList{};
}

QString format(std::exception_ptr error, QString url, NetworkErrorFormatter::RouteState route = {},
               NetworkErrorFormatter::FamilyLookup lookup = lookupWith(V6::Answers)) {
    return wait(NetworkErrorFormatter::format(error, url, route, lookup, std::chrono::milliseconds(500)));
}

} // namespace

TEST(NetworkErrorFormatter, ClassifiesEveryKindOfFailure) {
    struct Case {
        std::exception_ptr error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {ptr(TransportError(Kind::ConnectionTimeout, kUri, "t")), "连接超时"},
        {ptr(TransportError(Kind::SendTimeout, kUri, "t")), "发送超时"},
        {ptr(TransportError(Kind::ReceiveTimeout, kUri, "t")), "接收超时"},
        {ptr(TransportError(Kind::BadCertificate, kUri, "t")), "证书校验失败"},
        {ptr(TransportError(Kind::BadResponse, kUri, "t", nullptr, 502)), "服务器返回错误(502)"},
        {ptr(TransportError(Kind::BadResponse, kUri, "t")), "服务器返回错误"},
        {ptr(TransportError(Kind::Cancelled, kUri, "t")), "请求已取消"},
        {ptr(TransportError(Kind::ConnectionError, kUri, "t")), "连接异常"},
        {ptr(TransportError(Kind::Other, kUri, "t", ptr(H2NotSupportedError()))), "Socket 异常"},
        {ptr(TransportError(Kind::Other, kUri, "t", ptr(TlsHandshakeError("bad")))), "TLS 握手失败"},
        {ptr(TransportError(Kind::ConnectionError, kUri, "t", ptr(SocketError("Failed host lookup: 'x'")))),
         "DNS 解析失败"},
        {ptr(SocketError("name not resolved")), "DNS 解析失败"},
        {ptr(SocketError("Network is unreachable")), "网络不可达"},
        {ptr(SocketError("Connection RESET by peer")), "连接被重置"},
        {ptr(ServiceUnavailableException("服务暂时不可用，请稍后重试")), "服务暂时不可用"},
        {ptr(TimeoutError("slow")), "超时"},
        {ptr(ProxyHttpException(401, nlohmann::ordered_json{{"a", 1}})), "连接异常"},
        {ptr(std::runtime_error("odd")), "连接异常"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkErrorFormatter::classify(c.error), QString::fromUtf8(c.text)) << c.text;
}

TEST(NetworkErrorFormatter, BadResponseShowsItsStatusTwice) {
    const QString text = format(ptr(TransportError(Kind::BadResponse, kUri, "bad", nullptr, 502)),
                                "https://x.test", {"pins(3)", QStringLiteral("127.0.0.11")});
    EXPECT_EQ(text,
              "网络异常：服务器返回错误(502)\nHost=api.solvane.test\nDNS=v4=127.0.0.10,127.0.0.9 v6=::1\n"
              "HTTP=502\nRoute=bypass(pins(3)) pinIp=127.0.0.11\nErr=bad");
}

TEST(NetworkErrorFormatter, RefusedConnectionShowsTheSocketFormWithTheOsError) {
    const auto inner =
        ptr(SocketError("Connection Refused", SocketError::OsError{10061, "actively refused"}));
    const QString text = format(ptr(TransportError(Kind::ConnectionError, kUri, "x", inner)), QString());
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.first(), "网络异常：连接被拒绝");
    EXPECT_EQ(lines.last(), "Err=SocketException: Connection Refused (errno=10061 actively refused)");
    EXPECT_EQ(lines[lines.size() - 2], "Route=bypass");
}

TEST(NetworkErrorFormatter, ProxyHttpExceptionHasNoHttpLineAndItsTextForm) {
    const QString text =
        format(ptr(ProxyHttpException(401, nlohmann::ordered_json{{"a", 1}})), "https://127.0.0.11");
    EXPECT_EQ(text, "网络异常：连接异常\nHost=127.0.0.11\nDNS=host_is_ip(127.0.0.11)\nRoute=bypass\n"
                    "Err=ProxyHttpException(401): {\"a\":1}");
}

TEST(NetworkErrorFormatter, DnsLineFollowsWhichLookupsAnswered) {
    struct Case {
        NetworkErrorFormatter::FamilyLookup lookup;
        const char* line;
    };
    const std::vector<Case> cases = {
        {lookupWith(V6::Fails), "DNS=v4=127.0.0.10,127.0.0.9"},
        {lookupWith(V6::Empty), "DNS=v4=127.0.0.10,127.0.0.9 v6="},
        {late, "DNS=lookup_failed"},
    };
    for (const auto& c : cases) {
        const auto line = wait(
            NetworkErrorFormatter::dnsSummary("api.solvane.test", c.lookup, std::chrono::milliseconds(300)));
        EXPECT_EQ(line, QString::fromUtf8(c.line));
    }
    EXPECT_EQ(wait(NetworkErrorFormatter::dnsSummary(QString())), std::nullopt);
    releaseLateLookups.setValue();
}
