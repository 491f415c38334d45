#include "infra/session_secure_store.h"

#include "infra/log.h"

namespace solvane {

SessionSecureStore::SessionSecureStore(std::shared_ptr<SecureStore> system) : system_(std::move(system)) {}

void SessionSecureStore::setOnUnavailable(std::function<void(const QString&)> callback) {
    onUnavailable_ = std::move(callback);
}

void SessionSecureStore::giveUp(const SecureStoreError& error) {
    // Once the system store has failed, it is not asked again in this run: a locked one may keep every
    // later call waiting for its time limit.
    unavailable_ = true;
    const QString reason = QString::fromUtf8(error.what());
    log(QStringLiteral("SecureStore"),
        QStringLiteral("the system store failed; secrets are kept for this run only: %1").arg(reason));
    if (const auto callback = std::exchange(onUnavailable_, {}))
        callback(reason);
}

QCoro::Task<std::optional<QString>> SessionSecureStore::read(QString key) {
    if (const auto it = session_.constFind(key); it != session_.cend())
        co_return *it;
    if (unavailable_)
        co_return std::nullopt;
    try {
        co_return co_await system_->read(key);
    } catch (const SecureStoreError& error) {
        giveUp(error);
    }
    co_return std::nullopt;
}

QCoro::Task<> SessionSecureStore::write(QString key, QString value) {
    if (!unavailable_) {
        try {
            co_await system_->write(key, value);
            session_.remove(key);
            co_return;
        } catch (const SecureStoreError& error) {
            giveUp(error);
        }
    }
    session_.insert(key, value);
}

QCoro::Task<> SessionSecureStore::remove(QString key) {
    session_.remove(key);
    if (unavailable_)
        co_return;
    try {
        co_await system_->remove(key);
    } catch (const SecureStoreError& error) {
        giveUp(error);
    }
}

} // namespace solvane
