#pragma once

#include "config/settings.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace solvane {

// One public DNS provider: a plain entry (a name server asked directly over UDP) or the DoH JSON endpoint.
struct DnsServer {
    QString name;
    QString address;
    QString dohPath; // empty: "/dns-query"
    bool isDoH = false;
};

// Resolves the fallback API host to IPv4 addresses through a fixed list of public DNS providers, one of them
// DNS-over-HTTPS, and finally the operating system's resolver. Never fails; an empty list means nothing.
class PublicDnsResolver {
public:
    // Looks a host up through the operating system's resolver; completes with its addresses or fails.
    using HostLookup = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;

    explicit PublicDnsResolver(Settings settings,
                               std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // The host lookup of the final system step (tests replace it).
    void setHostLookup(HostLookup lookup);

    QCoro::Task<QStringList> resolve();
    // Asks the entry's name server (an IPv4 address) for the host's A records, for at most the timeout.
    QCoro::Task<QStringList> resolveViaUdp(DnsServer server);
    QCoro::Task<QStringList> resolveViaDoH(DnsServer server);
    QCoro::Task<QStringList> resolveViaSystemDns();

    const QList<DnsServer>& servers() const { return servers_; }
    // A DoH answer larger than this is refused (the request is cut off as it arrives).
    static constexpr qint64 kMaxDohAnswerBytes = 64 * 1024;

    // The operating system's resolver, bounded by `limit`.
    static QCoro::Task<QList<QHostAddress>> systemLookup(QString host, std::chrono::milliseconds limit);

private:
    QCoro::Task<QStringList> lookupIpv4(QString host);

    Settings settings_;
    std::chrono::milliseconds timeout_;
    QList<DnsServer> servers_;
    HostLookup lookup_;
};

} // namespace solvane
