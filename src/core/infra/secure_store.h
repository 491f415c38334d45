#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

namespace solvane {

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's protected store for secrets: read, write and delete a text by key.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // Absent when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that holds nothing succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Secrets kept by the operating system (qtkeychain: Credential Manager, Keychain, Secret Service).
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("SolvaneVPN"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString service_;
};

// For unit tests only: secrets held in memory.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QHash<QString, QString> values_;
};

} // namespace solvane
