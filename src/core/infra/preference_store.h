#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace solvane {

// Key-value preferences in an INI file: integers, texts and lists of texts.
// A value stored under another type reads as absent.
class PreferenceStore {
public:
    // The user's preference file (organisation "Solvane", application "SolvaneVPN").
    PreferenceStore();
    explicit PreferenceStore(const QString& iniPath);

    std::optional<qint64> getInt(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setInt(const QString& key, qint64 value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;
    // Every stored key, in the file's order.
    QStringList keys() const;

    QString fileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace solvane
