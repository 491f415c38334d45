#include "infra/preference_store.h"
#include "infra/translations.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace solvane;

TEST(Translations, LanguageCodesReadAsOneOfTheTwoLanguages) {
    const struct {
        const char* code;
        std::optional<UiLanguage> language;
    } cases[] = {
        {"zh", UiLanguage::Chinese},    {"zh_CN", UiLanguage::Chinese},
        {"zh-TW", UiLanguage::Chinese}, {" ZH_hk ", UiLanguage::Chinese},
        {"en", UiLanguage::English},    {"en_GB", UiLanguage::English},
        {"EN-us", UiLanguage::English}, {"", std::nullopt},
        {"de", std::nullopt},           {"zhx", std::nullopt},
        {"english", std::nullopt},      {"C", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLanguage(QString::fromUtf8(c.code)), c.language) << c.code;
    EXPECT_EQ(parseLanguage(languageCode(UiLanguage::Chinese)), UiLanguage::Chinese);
    EXPECT_EQ(parseLanguage(languageCode(UiLanguage::English)), UiLanguage::English);
}

TEST(Translations, TheChosenLanguageIsKeptAndNoChoiceFollowsTheSystem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    {
        PreferenceStore store(path);
        LanguagePreference preference(store);
        EXPECT_EQ(preference.chosen(), std::nullopt);
        EXPECT_EQ(preference.effective(), systemLanguage());
        preference.choose(UiLanguage::English);
    }
    PreferenceStore store(path);
    LanguagePreference preference(store);
    EXPECT_EQ(preference.chosen(), UiLanguage::English);
    EXPECT_EQ(preference.effective(), UiLanguage::English);
    EXPECT_EQ(store.getString(LanguagePreference::key()), QStringLiteral("en"));
    preference.choose(std::nullopt);
    EXPECT_FALSE(store.contains(LanguagePreference::key()));
    store.setString(LanguagePreference::key(), QStringLiteral("klingon"));
    EXPECT_EQ(preference.chosen(), std::nullopt) << "an unknown stored value is no choice";
}
