#include "account/network_error_formatter.h"

#include "channel/secure_proxy.h"
#include "channel/service_unavailable_exception.h"
#include "dns/public_dns_resolver.h"
#include "infra/coro.h"
#include "transport/transport_error.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <initializer_list>

#include <memory>

namespace solvane {

namespace {

using Kind = TransportError::Kind;

QString socketForm(const SocketError& error) {
    QString text = error.typeName() + QStringLiteral(": ") + error.message();
    // The suffix appears only when a system error is known: code 111 with "Connection refused"
    // adds " (errno=111 Connection refused)".
    if (const auto& os = error.osError())
        text += QStringLiteral(" (errno=%1 %2)").arg(os->code).arg(os->message);
    return text;
}

QString textForm(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A bounded lookup: its addresses (unique, sorted as texts) or none on error or timeout.
QCoro::Task<std::optional<QStringList>> boundedLookup(NetworkErrorFormatter::FamilyLookup lookup,
                                                      QString host,
                                                      QAbstractSocket::NetworkLayerProtocol family,
                                                      std::chrono::milliseconds limit) {
    // A failure becomes none here instead of escaping into dnsSummary, so one family can time out
    // while the other is still reported.
    try {
        QStringList list = co_await withTimeout(lookup(host, family), limit, QStringLiteral("DNS lookup"));
        list.removeDuplicates();
        list.sort();
        co_return list;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

NetworkErrorFormatter::RouteState NetworkErrorFormatter::RouteState::of(const SPX& spx) {
    return RouteState{spx.routeHint(), spx.currentStickyIp()};
}

QCoro::Task<QStringList> NetworkErrorFormatter::systemLookup(QString host,
                                                             QAbstractSocket::NetworkLayerProtocol family) {
    // This call takes no family, so the filter below does the selection, and asking for IPv4 and
    // IPv6 means two resolver calls.
    const QList<QHostAddress> addresses =
        co_await PublicDnsResolver::systemLookup(host, std::chrono::seconds(2));
    QStringList out;
    for (const QHostAddress& address : addresses)
        if (address.protocol() == family)
            out.append(address.toString());
    co_return out;
}

std::optional<QUrl> NetworkErrorFormatter::tryExtractUri(std::exception_ptr error) {
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined; the same
        // holds for classify and format.
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        return transport.uri();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> NetworkErrorFormatter::classifyOther(std::exception_ptr error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ServiceUnavailableException&) {
        return QCoreApplication::translate("NetworkErrorFormatter", "服务暂时不可用");
    } catch (const TlsError&) {
        return QCoreApplication::translate("NetworkErrorFormatter", "TLS 握手失败");
    } catch (const TimeoutError&) {
        return QCoreApplication::translate("NetworkErrorFormatter", "超时");
    } catch (const SocketError& socket) {
        // The transport reports Qt's texts ("Host not found", "The remote host closed the connection", …)
        // and, where it knows one, the operating system's error; both are read.
        QString message = socket.message().toLower();
        if (socket.osError())
            message += QLatin1Char('\n') + socket.osError()->message.toLower();
        const auto has = [&message](std::initializer_list<const char*> needles) {
            for (const char* needle : needles)
                if (message.contains(QLatin1String(needle)))
                    return true;
            return false;
        };
        if (has({"failed host lookup", "name not resolved", "host not found"}))
            return QCoreApplication::translate("NetworkErrorFormatter", "DNS 解析失败");
        if (has({"network is unreachable", "network unreachable", "host unreachable"}))
            return QCoreApplication::translate("NetworkErrorFormatter", "网络不可达");
        if (has({"connection refused"}))
            return QCoreApplication::translate("NetworkErrorFormatter", "连接被拒绝");
        if (has({"connection reset", "remote host closed"}))
            return QCoreApplication::translate("NetworkErrorFormatter", "连接被重置");
        return QCoreApplication::translate("NetworkErrorFormatter", "Socket 异常");
    } catch (...) {
        return std::nullopt;
    }
}

QString NetworkErrorFormatter::classify(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        switch (transport.kind()) {
        case Kind::ConnectionTimeout:
            return QCoreApplication::translate("NetworkErrorFormatter", "连接超时");
        case Kind::SendTimeout:
            return QCoreApplication::translate("NetworkErrorFormatter", "发送超时");
        case Kind::ReceiveTimeout:
            return QCoreApplication::translate("NetworkErrorFormatter", "接收超时");
        case Kind::BadCertificate:
            return QCoreApplication::translate("NetworkErrorFormatter", "证书校验失败");
        case Kind::BadResponse:
            if (transport.status())
                return QCoreApplication::translate("NetworkErrorFormatter", "服务器返回错误(%1)")
                    .arg(*transport.status());
            return QCoreApplication::translate("NetworkErrorFormatter", "服务器返回错误");
        case Kind::Cancelled:
            return QCoreApplication::translate("NetworkErrorFormatter", "请求已取消");
        case Kind::ConnectionError:
        case Kind::Other:
            break;
        }
        return classifyOther(transport.inner())
            .value_or(QCoreApplication::translate("NetworkErrorFormatter", "连接异常"));
    } catch (...) {
        return classifyOther(error).value_or(
            QCoreApplication::translate("NetworkErrorFormatter", "连接异常"));
    }
}

std::optional<QString> NetworkErrorFormatter::extractErrorText(std::exception_ptr error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        // The transport's own message is used only when there is no inner error. A null QString
        // means no message, while an empty one is returned and later dropped by format.
        if (!transport.inner())
            return transport.message().isNull() ? std::nullopt : std::optional<QString>(transport.message());
        try {
            // The socket and TLS handlers stand before the std::exception one because handlers are
            // tried in order and these types have a fuller text than what().
            std::rethrow_exception(transport.inner());
        } catch (const SocketError& socket) {
            return socketForm(socket);
        } catch (const TlsError& tls) {
            return tls.textForm();
        } catch (const std::exception& other) {
            return textForm(other);
        } catch (...) {
            return std::nullopt;
        }
    } catch (const SocketError& socket) {
        return socketForm(socket);
    } catch (const TlsError& tls) {
        return tls.textForm();
    } catch (const std::exception& other) {
        return textForm(other);
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> NetworkErrorFormatter::dnsSummary(QString host, FamilyLookup lookup,
                                                                      std::chrono::milliseconds limit) {
    if (host.isEmpty())
        co_return std::nullopt;
    if (!QHostAddress(host).isNull())
        co_return QStringLiteral("DNS=host_is_ip(%1)").arg(host);
    if (!lookup)
        lookup = [](QString name, QAbstractSocket::NetworkLayerProtocol family) {
            return systemLookup(std::move(name), family);
        };
    // Both lookups start at once and run side by side.
    auto v4Task = boundedLookup(lookup, host, QAbstractSocket::IPv4Protocol, limit);
    auto v6Task = boundedLookup(lookup, host, QAbstractSocket::IPv6Protocol, limit);
    // Waiting for one after the other costs only the slower of the two: with a limit of 2 s and
    // both hanging, about 2 s pass, not 4.
    const auto v4 = co_await std::move(v4Task);
    const auto v6 = co_await std::move(v6Task);
    if (!v4 && !v6)
        co_return QStringLiteral("DNS=lookup_failed");
    QString line = QStringLiteral("DNS=");
    if (v4)
        line += QStringLiteral("v4=") + v4->join(QLatin1Char(','));
    if (v4 && v6)
        line += QLatin1Char(' ');
    if (v6)
        line += QStringLiteral("v6=") + v6->join(QLatin1Char(','));
    co_return line;
}

QCoro::Task<QString> NetworkErrorFormatter::format(std::exception_ptr error, QString url, RouteState route,
                                                   FamilyLookup lookup,
                                                   std::chrono::milliseconds lookupLimit) {
    std::optional<QUrl> uri = tryExtractUri(error);
    if (!uri) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (parsed.isValid())
            uri = parsed;
    }
    const QString host = uri ? uri->host() : QString();
    const QString kind = classify(error);
    std::optional<int> status;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        status = transport.status();
    } catch (...) {
    }
    const auto text = extractErrorText(error);
    const auto dns = co_await dnsSummary(host, std::move(lookup), lookupLimit);

    QStringList lines{QCoreApplication::translate("NetworkErrorFormatter", "网络异常：%1").arg(kind)};
    if (!host.isEmpty())
        lines << QStringLiteral("Host=") + host;
    if (dns)
        lines << *dns;
    if (status)
        lines << QStringLiteral("HTTP=%1").arg(*status);
    QString routeLine = QStringLiteral("Route=bypass");
    if (!route.routeHint.isEmpty())
        routeLine += QLatin1Char('(') + route.routeHint + QLatin1Char(')');
    if (route.stickyIp)
        routeLine += QStringLiteral(" pinIp=") + *route.stickyIp;
    lines << routeLine;
    if (text && !text->isEmpty())
        lines << QStringLiteral("Err=") + *text;
    co_return lines.join(QLatin1Char('\n'));
}

} // namespace solvane
