#include "transport/trusted_certificates.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QSslConfiguration>
#include <QThreadPool>

#include <map>
#include <memory>
#include <mutex>

namespace solvane {
namespace {

using Certificates = QList<QSslCertificate>;

Certificates readCertificates(const QString& extraBundle) {
    // The system store can list a certificate more than once (Debian's: once from its own file and once from
    // the bundle file that holds them all): each is kept once, so every TLS context built from the list holds
    // it once.
    Certificates certificates = QSslConfiguration::systemCaCertificates();
    certificates += QSslCertificate::fromPath(extraBundle, QSsl::Pem);
    QSet<QSslCertificate> seen;
    seen.reserve(certificates.size());
    certificates.removeIf([&seen](const QSslCertificate& certificate) {
        if (seen.contains(certificate))
            return true;
        seen.insert(certificate);
        return false;
    });
    return certificates;
}

// The bundle's path with its size and time of change: a rewritten bundle is a new entry.
QString keyOf(const QString& extraBundle) {
    const QFileInfo file(extraBundle);
    return QStringLiteral("%1\n%2\n%3")
        .arg(file.absoluteFilePath())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

struct Cache {
    std::mutex mutex;
    std::map<QString, QFuture<Certificates>> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// The entry for the bundle; when it is new, the read runs on a pool thread (inBackground) or right here.
QFuture<Certificates> entryFor(const QString& extraBundle, bool inBackground) {
    if (extraBundle.isEmpty())
        return QtFuture::makeReadyFuture(Certificates());
    const QString key = keyOf(extraBundle);
    auto promise = std::make_shared<QPromise<Certificates>>();
    const QFuture<Certificates> entry = promise->future();
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        const auto found = c.entries.find(key);
        if (found != c.entries.end())
            return found->second;
        c.entries.emplace(key, entry);
    }
    promise->start();
    auto read = [promise, extraBundle] {
        promise->addResult(readCertificates(extraBundle));
        promise->finish();
    };
    // The global pool is drained before the application object goes away, so the read never outlives Qt.
    if (inBackground && QCoreApplication::instance())
        QThreadPool::globalInstance()->start(read);
    else
        read();
    return entry;
}

} // namespace

QList<QSslCertificate> trustedCaCertificates(const QString& extraBundle) {
    return entryFor(extraBundle, false).result();
}

QCoro::Task<QList<QSslCertificate>> trustedCaCertificatesAsync(QString extraBundle) {
    co_return co_await entryFor(extraBundle, true);
}

} // namespace solvane
