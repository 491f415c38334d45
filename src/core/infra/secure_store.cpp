#include "infra/secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace solvane {
namespace {

// How long one call may take: a locked store may wait for an unlock prompt nobody answers.
constexpr std::chrono::seconds kJobLimit{10};

// Runs a keychain job to its end and hands it back for its result; throws SecureStoreError when it takes
// longer than kJobLimit (the job then deletes itself once it ends).
template <class Job> QCoro::Task<std::unique_ptr<Job>> run(std::unique_ptr<Job> job, const QString& key) {
    job->setAutoDelete(false);
    job->start();
    const auto finished = co_await qCoro(job.get(), &QKeychain::Job::finished, kJobLimit);
    if (!finished) {
        job->setAutoDelete(true);
        job.release();
        throw SecureStoreError(QStringLiteral("Secure store did not answer for \"%1\" within %2 s")
                                   .arg(key)
                                   .arg(kJobLimit.count())
                                   .toStdString());
    }
    co_return job;
}

SecureStoreError failure(const char* action, const QString& key, const QKeychain::Job& job) {
    // The key names what was asked for; the value never appears in the message.
    return SecureStoreError(QStringLiteral("Secure store could not %1 \"%2\": %3")
                                .arg(QLatin1String(action), key, job.errorString())
                                .toStdString());
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    auto request = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    request->setKey(key);
    const auto job = co_await run(std::move(request), key);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("read", key, *job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    auto request = std::make_unique<QKeychain::WritePasswordJob>(service_);
    request->setKey(key);
    request->setTextData(value);
    const auto job = co_await run(std::move(request), key);
    if (job->error() != QKeychain::NoError)
        throw failure("write", key, *job);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    auto request = std::make_unique<QKeychain::DeletePasswordJob>(service_);
    request->setKey(key);
    const auto job = co_await run(std::move(request), key);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", key, *job);
}

// Finishes without suspending; it is a task only to fit the shared interface.
QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    const auto it = values_.constFind(key);
    co_return it == values_.cend() ? std::nullopt : std::optional(*it);
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value) {
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(QString key) {
    values_.remove(key);
    co_return;
}

} // namespace solvane
