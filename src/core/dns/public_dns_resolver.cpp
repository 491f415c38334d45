/*
 * Finds the IPv4 addresses of the fallback API host by asking a table of DNS providers one after
 * another, then the host lookup if none of them gives an address. The table is built once in the
 * constructor, and each entry is asked over UDP or HTTPS. A provider that throws and one that
 * returns an empty list both lead to the next. Each query turns Qt callbacks into an awaitable
 * result through a Completion, which either the answer or a timer settles.
 */
#include "dns/public_dns_resolver.h"

#include "dns/doh_answer.h"
#include "infra/coro.h"
#include "infra/log.h"
#include "infra/reply_size_limit.h"
#include "transport/trusted_certificates.h"

#include <QDnsLookup>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

namespace solvane {

namespace {

const QString kTag = QStringLiteral("PublicDNS");

// The first usable plain server goes ahead of the DoH entry and the others follow it: plain
// servers A, B, C give A, DoH, B, C. An entry must be a name and an address separated by
// whitespace; one with any other number of words is dropped silently. With no usable entry the
// table holds the DoH server alone.
QList<DnsServer> providerTable(const Settings& settings) {
    QList<DnsServer> plain;
    for (const QString& entry : settings.publicDnsServers) {
        const QStringList parts = entry.simplified().split(QLatin1Char(' '));
        if (parts.size() == 2)
            plain.append(DnsServer{parts[0], parts[1], QString(), false});
    }
    QList<DnsServer> table;
    if (!plain.isEmpty())
        table.append(plain.takeFirst());
    table.append(DnsServer{QStringLiteral("AliDNS-DoH"), settings.dohHost, QStringLiteral("/resolve"), true});
    table.append(plain);
    return table;
}

QStringList ipv4Texts(const QList<QHostAddress>& addresses) {
    QStringList out;
    for (const QHostAddress& address : addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            out.append(address.toString());
    return out;
}

QString bracketed(const QStringList& list) {
    return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']');
}

class DohError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// The table is built from settings_ because the parameter has been moved from by then, so
// settings_ must stay declared before servers_.
PublicDnsResolver::PublicDnsResolver(Settings settings, std::chrono::milliseconds timeout)
    : settings_(std::move(settings)), timeout_(timeout), servers_(providerTable(settings_)) {
    const auto limit = timeout_;
    // Captures the limit by value and not `this`, so the stored function does not depend on the
    // resolver's address or lifetime.
    lookup_ = [limit](QString host) { return systemLookup(std::move(host), limit); };
}

void PublicDnsResolver::setHostLookup(HostLookup lookup) {
    lookup_ = std::move(lookup);
}

QCoro::Task<QList<QHostAddress>> PublicDnsResolver::systemLookup(QString host,
                                                                 std::chrono::milliseconds limit) {
    Completion<QList<QHostAddress>> done;
    // Lives as long as this coroutine's frame. Once a timeout has ended the wait, destroying it
    // keeps a late result from being delivered.
    auto context = std::make_shared<QObject>();
    QHostInfo::lookupHost(host, context.get(), [done](const QHostInfo& info) mutable {
        if (info.error() != QHostInfo::NoError)
            done.setError(
                std::make_exception_ptr(std::runtime_error(QStringLiteral("Failed host lookup: '%1' (%2)")
                                                               .arg(info.hostName(), info.errorString())
                                                               .toStdString())));
        else
            done.setValue(info.addresses());
    });
    // Nothing cancels this timer, so it also fires after a lookup that was answered in time; the
    // Completion has to tolerate that second outcome.
    QTimer::singleShot(limit, [done, host, limit]() mutable {
        done.setError(std::make_exception_ptr(
            TimeoutError(QStringLiteral("Lookup of %1 timed out after %2 ms").arg(host).arg(limit.count()))));
    });
    co_return co_await done;
}

QCoro::Task<QStringList> PublicDnsResolver::lookupIpv4(QString host) {
    co_return ipv4Texts(co_await lookup_(std::move(host)));
}

QCoro::Task<QStringList> PublicDnsResolver::resolve() {
    const QString host = settings_.fallbackApiHost;
    // Providers are asked in sequence, so their waits add up. With two plain servers and a timeout
    // of 3 s, the worst case is 3 + 6 + 3 s, plus 3 s for the default system lookup, not counting
    // the loading of certificates.
    for (const DnsServer& server : servers_) {
        QStringList result;
        QString failure;
        try {
            if (server.isDoH)
                result = co_await resolveViaDoH(server);
            else
                result = co_await resolveViaUdp(server);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // Tests for null and not for empty, so an exception with an empty message still counts as
        // a failure.
        if (!failure.isNull()) {
            log(kTag, QStringLiteral("%1 failed: %2").arg(server.name, failure));
            continue;
        }
        if (!result.isEmpty()) {
            log(kTag, QStringLiteral("Resolved via %1: %2 -> %3").arg(server.name, host, bracketed(result)));
            co_return result;
        }
    }
    log(kTag, QStringLiteral("All public DNS failed, fallback to system DNS"));
    co_return co_await resolveViaSystemDns();
}

QCoro::Task<QStringList> PublicDnsResolver::resolveViaUdp(DnsServer server) {
    const QHostAddress nameserver(server.address);
    // Text that is not an IP address parses to a null QHostAddress of unknown protocol, so host
    // names are refused here along with IPv6 addresses.
    if (nameserver.protocol() != QAbstractSocket::IPv4Protocol)
        throw std::runtime_error(
            QStringLiteral("not an IPv4 name server: %1").arg(server.address).toStdString());
    // The lookup asks the provider itself over UDP (port 53), not the operating system's resolver. Its
    // signals may be what resumes this coroutine, so it is deleted through the event loop.
    const auto deleteLater = [](QDnsLookup* lookup) {
        // After a timeout the lookup is still running, and abort() then emits finished() once
        // more. The handler below copes because it holds its own copy of the Completion and the
        // lookup still exists at that point.
        lookup->abort();
        lookup->deleteLater();
    };
    const std::unique_ptr<QDnsLookup, decltype(deleteLater)> lookup(
        new QDnsLookup(QDnsLookup::A, settings_.fallbackApiHost, nameserver), deleteLater);
    Completion<QStringList> done;
    QObject::connect(lookup.get(), &QDnsLookup::finished, lookup.get(), [done, raw = lookup.get()]() mutable {
        if (raw->error() != QDnsLookup::NoError) {
            done.setError(std::make_exception_ptr(std::runtime_error(
                QStringLiteral("DNS lookup failed: %1").arg(raw->errorString()).toStdString())));
            return;
        }
        QList<QHostAddress> addresses;
        for (const QDnsHostAddressRecord& record : raw->hostAddressRecords())
            addresses.append(record.value());
        done.setValue(ipv4Texts(addresses));
    });
    // Using the lookup as context ties the timer to it: once the lookup is deleted, the timeout no
    // longer fires.
    QTimer::singleShot(timeout_, lookup.get(), [done, limit = timeout_]() mutable {
        done.setError(std::make_exception_ptr(
            TimeoutError(QStringLiteral("no answer within %1 ms").arg(limit.count()))));
    });
    lookup->lookup();
    const QStringList addresses = co_await done;
    co_return addresses;
}

QCoro::Task<QStringList> PublicDnsResolver::resolveViaSystemDns() {
    const QString host = settings_.fallbackApiHost;
    QStringList result;
    try {
        result = co_await lookupIpv4(host);
    } catch (const std::exception& error) {
        // The error ends here as an empty list, so a caller of resolve() sees total failure as "no
        // addresses" and not as an exception.
        log(kTag, QStringLiteral("System DNS failed: %1").arg(QString::fromUtf8(error.what())));
        co_return QStringList{};
    }
    if (!result.isEmpty())
        log(kTag, QStringLiteral("System DNS resolved: %1 -> %2").arg(host, bracketed(result)));
    co_return result;
}

QCoro::Task<QStringList> PublicDnsResolver::resolveViaDoH(DnsServer server) {
    // A fresh client per lookup; destroying it aborts whatever is still open, on every exit.
    auto manager = std::make_unique<QNetworkAccessManager>();
    QUrl url(
        QStringLiteral("https://%1%2")
            .arg(server.address, server.dohPath.isEmpty() ? QStringLiteral("/dns-query") : server.dohPath));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), settings_.fallbackApiHost);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("accept", "application/dns-json");
    // A redirect is not followed; it arrives as its own status, so a 302 fails below as "DoH
    // returned 302".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    if (!settings_.extraCaBundle.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Must be done before get(), which uses the request as it stands at that moment. The
        // timers start later, so loading the certificates does not use up the request's time.
        ssl.setCaCertificates(co_await trustedCaCertificatesAsync(settings_.extraCaBundle));
        request.setSslConfiguration(ssl);
    }

    QNetworkReply* reply = manager->get(request);
    // The reply is a child of the manager and is deleted with it. This object is declared after
    // the manager and so is destroyed first, while the reply still exists.
    const ReplySizeLimit limit(reply, kMaxDohAnswerBytes);
    Completion<void> done;
    // Finishing one event-loop turn later matters: resuming straight from finished() could destroy
    // the manager, and with it the reply, while the reply is still emitting.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [done]() mutable { QTimer::singleShot(0, [done]() mutable { done.setValue(); }); });
    // Opening and answering are each bounded by the transfer timeout; this bounds the two together.
    QTimer::singleShot(timeout_ * 2, [done]() mutable {
        done.setError(std::make_exception_ptr(TimeoutError(QStringLiteral("DoH request timed out"))));
    });
    co_await done;

    // Checked before the status and the body, so an answer over the limit is reported as such and
    // never reaches the parser.
    if (limit.exceeded())
        throw DohError(QStringLiteral("DoH answer is larger than %1").arg(limit.limitText()).toStdString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports HTTP error statuses as errors too. Status 0 means no HTTP response arrived, so
    // only Qt's text explains the failure; a 404 goes on to the next check and reads "DoH returned
    // 404".
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw DohError(reply->errorString().toStdString());
    if (status != 200)
        throw DohError(QStringLiteral("DoH returned %1").arg(status).toStdString());
    // A malformed body throws from here and resolve() logs it as this provider's failure; a valid
    // object without A records returns an empty list, and the next provider is asked.
    co_return dohAnswerAddresses(reply->readAll());
}

} // namespace solvane
