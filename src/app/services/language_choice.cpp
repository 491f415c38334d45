/*
 * Translates between the codes QML uses and the stored optional language, where no value means
 * following the system.
 */
#include "services/language_choice.h"

#include "infra/translations.h"

namespace solvane::app {

LanguageChoice::LanguageChoice(PreferenceStore& store, QObject* parent) : QObject(parent), store_(store) {}

QString LanguageChoice::choice() const {
    const std::optional<UiLanguage> chosen = LanguagePreference(store_).chosen();
    return chosen ? languageCode(*chosen) : QString();
}

void LanguageChoice::choose(const QString& choice) {
    std::optional<UiLanguage> chosen;
    if (!choice.isEmpty()) {
        chosen = parseLanguage(choice);
        // An unknown code leaves the stored choice alone.
        if (!chosen)
            return;
    }
    LanguagePreference preference(store_);
    if (preference.chosen() == chosen)
        return;
    preference.choose(chosen);
    // effective() has to be asked after the choice is stored, so that it reflects the new one.
    Translations::instance().use(preference.effective());
    emit choiceChanged();
}

} // namespace solvane::app
