#include "pages/favourite_locations.h"

#include "infra/preference_store.h"

namespace solvane::app {

FavouriteLocations::FavouriteLocations(PreferenceStore& preferences)
    : preferences_(preferences), names_(preferences.getStringList(preferenceKey()).value_or(QStringList())) {}

void FavouriteLocations::toggle(const QString& name) {
    if (!names_.removeOne(name))
        names_.append(name);
    preferences_.setStringList(preferenceKey(), names_);
}

} // namespace solvane::app
