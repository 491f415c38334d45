#include "network/trusted_certificates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QThreadPool>

#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace solvane {
namespace {

using Certificates = QList<QSslCertificate>;

Certificates readCertificates(const QString& extraBundle) {
    auto certificates = QSslConfiguration::systemCaCertificates();
    if (!extraBundle.isEmpty())
        certificates += QSslCertificate::fromPath(extraBundle, QSsl::Pem);
    return certificates;
}

// The bundle's path with its size and time of change: a rewritten bundle is a new entry.
QString keyOf(const QString& extraBundle) {
    if (extraBundle.isEmpty())
        return {};
    const QFileInfo file(extraBundle);
    return QStringLiteral("%1\n%2\n%3")
        .arg(file.absoluteFilePath())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

struct Cache {
    std::mutex mutex;
    std::map<QString, std::shared_future<Certificates>> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// The entry for the bundle; when it is new, the read runs on a pool thread (inBackground) or right here.
std::shared_future<Certificates> entryFor(const QString& extraBundle, bool inBackground) {
    const QString key = keyOf(extraBundle);
    auto promise = std::make_shared<std::promise<Certificates>>();
    const std::shared_future<Certificates> entry = promise->get_future().share();
    {
        Cache& c = cache();
        std::lock_guard lock(c.mutex);
        const auto found = c.entries.find(key);
        if (found != c.entries.end())
            return found->second;
        c.entries.emplace(key, entry);
    }
    auto read = [promise, extraBundle] { promise->set_value(readCertificates(extraBundle)); };
    // The global pool is drained before the application object goes away, so the read never outlives Qt.
    if (inBackground && QCoreApplication::instance())
        QThreadPool::globalInstance()->start(read);
    else
        read();
    return entry;
}

} // namespace

QList<QSslCertificate> trustedCaCertificates(const QString& extraBundle) {
    return entryFor(extraBundle, false).get();
}

void preloadTrustedCaCertificates(const QString& extraBundle) {
    entryFor(extraBundle, true);
}

} // namespace solvane
