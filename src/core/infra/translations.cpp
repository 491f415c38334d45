/*
 * Turns language codes into one of two interface languages and keeps the matching catalogue
 * installed in the application. Stored preferences and the system's locale names both go through
 * parseLanguage, so one rule decides what counts as Chinese or English. A single process-wide
 * object holds the installed translator, and use() swaps it.
 */
#include "infra/translations.h"

#include "infra/log.h"
#include "infra/preference_store.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace solvane {
namespace {

// The compiled catalogues, embedded at build time.
QString catalogueFile(UiLanguage language) {
    return QStringLiteral(":/i18n/solvane_%1.qm")
        .arg(language == UiLanguage::Chinese ? QStringLiteral("zh_CN") : QStringLiteral("en"));
}

} // namespace

QString languageCode(UiLanguage language) {
    return language == UiLanguage::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

std::optional<UiLanguage> parseLanguage(const QString& code) {
    const QString lower = code.trimmed().toLower();
    auto is = [&lower](QLatin1StringView language) {
        // The separator is required so that a longer code sharing the letters does not match:
        // "zh-TW" becomes "zh-tw" and passes, "zho" does not.
        return lower == language || lower.startsWith(language + QLatin1Char('_')) ||
               lower.startsWith(language + QLatin1Char('-'));
    };
    if (is(QLatin1StringView("zh")))
        return UiLanguage::Chinese;
    if (is(QLatin1StringView("en")))
        return UiLanguage::English;
    return std::nullopt;
}

UiLanguage systemLanguage() {
    const QStringList languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty() && parseLanguage(languages.constFirst()) == UiLanguage::Chinese)
        return UiLanguage::Chinese;
    return UiLanguage::English;
}

std::optional<UiLanguage> LanguagePreference::chosen() const {
    const std::optional<QString> stored = store_.getString(key());
    // A stored text that parses as neither language counts as no choice, so effective() falls back
    // to the system's.
    return stored ? parseLanguage(*stored) : std::nullopt;
}

void LanguagePreference::choose(std::optional<UiLanguage> language) {
    if (language)
        store_.setString(key(), languageCode(*language));
    else
        store_.remove(key());
}

Translations& Translations::instance() {
    static Translations translations;
    return translations;
}

Translations::Translations() : current_(UiLanguage::Chinese) {}

Translations::~Translations() = default;

void Translations::use(UiLanguage language) {
    // current_ starts as Chinese with nothing installed, so installed_ lets a first use(Chinese)
    // through to load its catalogue.
    if (installed_ && language == current_)
        return;
    auto next = std::make_unique<QTranslator>();
    if (!next->load(catalogueFile(language)))
        log(QStringLiteral("Main"),
            QStringLiteral("the %1 catalogue could not be loaded").arg(languageCode(language)));
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
    QCoreApplication::installTranslator(next.get());
    translator_ = std::move(next);
    // Must be computed before the two members below are overwritten; the first installation never
    // emits changed().
    const bool differs = installed_ && language != current_;
    current_ = language;
    installed_ = true;
    if (differs)
        emit changed();
}

} // namespace solvane
