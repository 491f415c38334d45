#pragma once

#include "infra/secure_store.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace solvane {

// The store the client keeps its secrets in: the system's store while it works; when it is locked, refuses
// or is absent, memory for the rest of this run, so a login still works and simply is not remembered.
// Nothing secret is ever written to a file of our own instead.
class SessionSecureStore final : public SecureStore {
public:
    explicit SessionSecureStore(std::shared_ptr<SecureStore> system);

    // A store that fails reads as empty; a value it does not take is kept for this run.
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Called once, when the system store first fails, with its reason (which never holds a secret).
    void setOnUnavailable(std::function<void(const QString& reason)> callback);
    // Whether what is written now outlives this run.
    bool remembers() const { return !unavailable_; }

private:
    void giveUp(const SecureStoreError& error);

    std::shared_ptr<SecureStore> system_;
    QHash<QString, QString> session_;
    bool unavailable_ = false;
    std::function<void(const QString&)> onUnavailable_;
};

} // namespace solvane
