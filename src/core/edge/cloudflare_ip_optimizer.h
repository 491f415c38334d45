#pragma once

#include "infra/cancel_token.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QRandomGenerator;
class QSslSocket;

namespace solvane {

struct Settings;

// One edge address range: an IPv4 CIDR block and the region it serves.
struct CFIPRange {
    QString cidr;
    QString label;

    // Ranges in Singapore, Hong Kong, Tokyo or labelled Asia-Pacific are searched first.
    bool isAsiaPacific() const;
};

// The outcome of the download stage for one address.
struct CFIPTestResult {
    QString ip;
    int latency = 0;  // ms: connect plus handshake of the second stage
    double speed = 0; // KB/s, 1 KB = 1024 bytes
    bool success = false;
    std::optional<QString> error;

    // (1000 / latency) × 0.3 + speed × 0.7; 0 for a failed test or a latency not above 0. Higher is better.
    double score() const;
    QString toString() const;
};

// Limits of one search; the defaults are the production values, tests shrink them.
struct CFIPOptimizerLimits {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds handshakeTimeout{5000};
    std::chrono::milliseconds readInactivity{5000};
    // One download test from connect to last byte: a test past it fails, however much has arrived.
    std::chrono::milliseconds downloadLimit{8000};
    // One search: past it, the search ends its tests under way and keeps the best result found so far.
    std::chrono::milliseconds searchLimit{30000};
    int batchSize = 20;         // parallel tests of the connect and handshake stages
    int stage1MaxLatency = 500; // ms, exclusive
    int stage2MaxLatency = 800; // ms, exclusive
    int stage3Candidates = 10;
};

// Finds the fastest CDN edge address for one port and test server name in three stages of rising cost:
// TCP connect, TLS handshake (HTTP ports skip it) and the download of the edge's trace page. Holds no state
// between searches; every socket is asynchronous on the calling thread's event loop.
class CloudflareIPOptimizer {
public:
    // (stage name, done, total), called after every batch of a stage.
    using Progress = std::function<void(const QString& stage, int done, int total)>;
    using Limits = CFIPOptimizerLimits;

    // Once `cancel` is cancelled, a search ends the waits of its tests under way and ends with
    // OperationCancelled, reporting and logging nothing more.
    CloudflareIPOptimizer(QList<CFIPRange> ranges, QStringList defaultIps,
                          QList<QSslCertificate> caCertificates, Limits limits = {}, CancelToken cancel = {});
    // Ranges, default addresses and trusted certificates of `settings`; when the certificates must be read,
    // they are read on a worker thread, not on the caller's.
    static QCoro::Task<CloudflareIPOptimizer> fromSettings(Settings settings, Limits limits = {},
                                                           CancelToken cancel = {});
    const Limits& limits() const { return limits_; }
    // Parses "cidr label" entries; entries without a label keep an empty one.
    static QList<CFIPRange> parseRanges(const QStringList& entries);

    // Each search ends with the best address, or none when no download test succeeded. A search that reaches
    // the search limit ends its tests under way and stops with the best address found so far.
    QCoro::Task<std::optional<QString>> findBestIPFromDefaults(Progress progress, int port,
                                                               QString testSni) const;
    QCoro::Task<std::optional<QString>> findBestIPAuto(int ipsPerRange, Progress progress, int port,
                                                       QString testSni) const;
    QCoro::Task<std::optional<QString>> findBestIP(QStringList ips, Progress progress, int port,
                                                   QString testSni) const;

    // `ipsPerRange` random addresses of every range, Asia-Pacific ranges first, from the secure generator.
    QStringList generateRandomIPs(int ipsPerRange) const;
    // Up to `count` distinct host addresses of `cidr` in the order drawn (the base alone for /31 and /32).
    static QStringList generateIPsFromCIDR(const QString& cidr, int count, QRandomGenerator& random);
    // How many connect-stage winners go on to the handshake stage: 30 % of all, at least 5, at most 30.
    static int stage2Quota(int total);
    // Ports tested over TLS; every other port is tested in plain HTTP.
    static bool isTlsPort(int port);

private:
    struct Stage1Result {
        QString ip;
        int latency = 9999;
        int tcpLatency = 9999;
        bool success = false;
    };
    struct Stage2Result {
        QString ip;
        int totalLatency = 9999;
        bool success = false;
    };

    // Handshakes of this search verify against its CA certificates only (the platform's store when none).
    void trustCertificates(QSslSocket& socket) const;
    // Each test ends its waits at once when `stop` is cancelled (the search cancelled or over its limit).
    QCoro::Task<Stage1Result> testTCPLatency(QString ip, int port, CancelToken stop) const;
    QCoro::Task<Stage2Result> testTLSHandshake(QString ip, int tcpLatency, int port, QString testSni,
                                               CancelToken stop) const;
    QCoro::Task<CFIPTestResult> testDownloadSpeed(QString ip, int latency, int port, QString testSni,
                                                  CancelToken stop) const;

    QList<CFIPRange> ranges_;
    QStringList defaultIps_;
    QList<QSslCertificate> caCertificates_;
    Limits limits_;
    CancelToken cancel_;
};

} // namespace solvane
