#pragma once

#include <QObject>
#include <QString>

namespace solvane {
class PreferenceStore;
} // namespace solvane

namespace solvane::app {

// The account page's choice of interface language: "" follows the system, "zh" and "en" name one. A choice is
// kept in the preference store and takes effect at once, in every screen that is open.
class LanguageChoice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString choice READ choice NOTIFY choiceChanged)
public:
    explicit LanguageChoice(PreferenceStore& store, QObject* parent = nullptr);

    QString choice() const;

    // "", "zh" or "en"; anything else is ignored.
    Q_INVOKABLE void choose(const QString& choice);

signals:
    void choiceChanged();

private:
    PreferenceStore& store_;
};

} // namespace solvane::app
