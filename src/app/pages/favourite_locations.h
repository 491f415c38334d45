#pragma once

#include <QString>
#include <QStringList>

namespace solvane {
class PreferenceStore;
}

namespace solvane::app {

// The locations the user starred in the chooser, by node name, kept in the preference store so that they
// outlive the window.
class FavouriteLocations {
public:
    explicit FavouriteLocations(PreferenceStore& preferences);

    static QString preferenceKey() { return QStringLiteral("favourite_locations"); }

    const QStringList& names() const { return names_; }
    bool contains(const QString& name) const { return names_.contains(name); }
    // Stars an unstarred name and unstars a starred one, and stores the result at once.
    void toggle(const QString& name);

private:
    PreferenceStore& preferences_;
    QStringList names_;
};

} // namespace solvane::app
