#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QTranslator;

namespace solvane {

class PreferenceStore;

// The two languages the client speaks. Its own texts are written in Chinese (a few in English) and the
// catalogues translate them; texts from peers (notices, plan names, chat) are shown as they come.
enum class UiLanguage { Chinese, English };

// "zh" or "en", as stored and as given to --lang.
QString languageCode(UiLanguage language);
// "zh", "zh_CN", "zh-TW", "en", "en_GB" …; nothing for another language or an empty text.
std::optional<UiLanguage> parseLanguage(const QString& code);
// Chinese when the system's first interface language is a Chinese one, English otherwise.
UiLanguage systemLanguage();

// The language the user chose on the account page (preference "ui_language"); nothing means "as the system".
class LanguagePreference {
public:
    static QString key() { return QStringLiteral("ui_language"); }

    explicit LanguagePreference(PreferenceStore& store) : store_(store) {}

    std::optional<UiLanguage> chosen() const;
    void choose(std::optional<UiLanguage> language);
    // The chosen language, or the system's.
    UiLanguage effective() const { return chosen().value_or(systemLanguage()); }

private:
    PreferenceStore& store_;
};

// The process's catalogue: installs the translator of one language into the application and says when it
// changed, so that texts made in C++ can be made again (QML's own texts follow QQmlEngine::retranslate).
class Translations : public QObject {
    Q_OBJECT
public:
    static Translations& instance();

    UiLanguage current() const { return current_; }
    // Installs the catalogue of `language`; emits changed() when it differs from the one in use.
    void use(UiLanguage language);

signals:
    void changed();

private:
    Translations();
    ~Translations() override;

    UiLanguage current_;
    bool installed_ = false;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace solvane
