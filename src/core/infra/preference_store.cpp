#include "infra/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace solvane {
namespace {

// Every value is stored with a type marker so that a text never reads back as a list or a number.
const QString kIntPrefix = QStringLiteral("int:");
const QString kTextPrefix = QStringLiteral("text:");
const QString kListPrefix = QStringLiteral("list:");

} // namespace

PreferenceStore::PreferenceStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Solvane"), QStringLiteral("SolvaneVPN"))) {}

PreferenceStore::PreferenceStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    const QString raw = settings_->value(key).toString();
    // A missing key yields an empty text, which has no marker either and leaves here too.
    if (!raw.startsWith(kIntPrefix))
        return std::nullopt;
    bool ok = false;
    const qint64 value = raw.mid(kIntPrefix.size()).toLongLong(&ok);
    // "int:42" gives 42, while "int:" and "int:4x" fail the conversion and read as absent.
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    const QString raw = settings_->value(key).toString();
    if (!raw.startsWith(kTextPrefix))
        return std::nullopt;
    return raw.mid(kTextPrefix.size());
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    const QString raw = settings_->value(key).toString();
    if (!raw.startsWith(kListPrefix))
        return std::nullopt;
    const auto doc = QJsonDocument::fromJson(raw.mid(kListPrefix.size()).toUtf8());
    // Text that is not valid JSON yields a null document, which is no array.
    if (!doc.isArray())
        return std::nullopt;
    QStringList result;
    for (const auto& item : doc.array()) {
        // One item of another kind rejects the whole list, so callers never get a shortened one.
        if (!item.isString())
            return std::nullopt;
        result.append(item.toString());
    }
    return result;
}

void PreferenceStore::setInt(const QString& key, qint64 value) {
    settings_->setValue(key, kIntPrefix + QString::number(value));
    settings_->sync();
}

void PreferenceStore::setString(const QString& key, const QString& value) {
    settings_->setValue(key, kTextPrefix + value);
    settings_->sync();
}

void PreferenceStore::setStringList(const QString& key, const QStringList& value) {
    // JSON keeps separators inside items apart from those between them: the items a and b,c become
    // list:["a","b,c"].
    const auto json = QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
    settings_->setValue(key, kListPrefix + QString::fromUtf8(json));
    settings_->sync();
}

void PreferenceStore::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

bool PreferenceStore::contains(const QString& key) const {
    return settings_->contains(key);
}

QStringList PreferenceStore::keys() const {
    return settings_->allKeys();
}

QString PreferenceStore::fileName() const {
    return settings_->fileName();
}

} // namespace solvane
