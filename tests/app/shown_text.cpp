/*
 * Looks up the text the window shows for a source text in the translation catalogue of the
 * language in use. shownText() asks for the catalogue, which is parsed from its .ts file on the
 * first request for a language and then kept for the rest of the process. shownTextUpTo() builds
 * on shownText() and cuts the result at a placeholder. Problems are recorded as test failures that
 * don't stop the caller, so a string comes back in any case.
 */
#include "shown_text.h"

#include "infra/translations.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>

namespace solvane::test {
namespace {

struct Catalogue {
    // The first translation read for a source stays here; a later, different one adds the source
    // to the set below.
    QHash<QString, QString> translations;
    // Sources translated differently in two contexts.
    QSet<QString> ambiguous;
};

QString cataloguePath(UiLanguage language) {
    return QStringLiteral(SOLVANE_I18N_DIR "/solvane_%1.ts")
        .arg(language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("zh_CN"));
}

// One <message> of a .ts file, the reader on its start: its source and its translation (empty when it has
// none, or an unused one lupdate kept).
void readMessage(QXmlStreamReader& reader, Catalogue& catalogue) {
    QString source;
    QString translation;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("source")) {
            source = reader.readElementText();
        } else if (reader.name() == QLatin1String("translation")) {
            // The type is read before the text, because readElementText() moves the reader on to
            // the end tag, where the attributes are gone.
            const auto type = reader.attributes().value(QLatin1String("type"));
            const bool unused = type == QLatin1String("vanished") || type == QLatin1String("obsolete");
            const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            if (!unused)
                translation = text;
        } else {
            reader.skipCurrentElement();
        }
    }
    // Untranslated messages stay out of the catalogue, so shownText() falls back to the source for
    // them.
    if (source.isEmpty() || translation.isEmpty())
        return;
    const auto known = catalogue.translations.constFind(source);
    if (known == catalogue.translations.cend())
        catalogue.translations.insert(source, translation);
    else if (*known != translation)
        catalogue.ambiguous.insert(source);
}

Catalogue readCatalogue(const QString& path) {
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the catalogue " << path.toStdString();
        return catalogue;
    }
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("message"))
            readMessage(reader, catalogue);
    }
    if (reader.hasError())
        ADD_FAILURE() << path.toStdString() << ":" << reader.lineNumber() << ": "
                      << reader.errorString().toStdString();
    return catalogue;
}

const Catalogue& catalogueInUse() {
    // Keyed by language, so a switch between two lookups picks the other catalogue. A std::map
    // keeps its elements in place on insertion, which the returned reference relies on.
    static std::map<UiLanguage, Catalogue> read;
    const UiLanguage language = Translations::instance().current();
    auto found = read.find(language);
    if (found == read.end())
        found = read.emplace(language, readCatalogue(cataloguePath(language))).first;
    return found->second;
}

} // namespace

QString shownText(const QString& source) {
    const Catalogue& catalogue = catalogueInUse();
    if (catalogue.ambiguous.contains(source))
        ADD_FAILURE()
            << "the catalogue translates \"" << source.toStdString()
            << "\" differently in two contexts: the shown text cannot be told from the source alone";
    return catalogue.translations.value(source, source);
}

QString shownTextUpTo(const QString& source, const QString& placeholder) {
    const QString shown = shownText(source);
    const qsizetype at = shown.indexOf(placeholder);
    if (at < 0)
        ADD_FAILURE() << "\"" << shown.toStdString() << "\" has no " << placeholder.toStdString();
    // With "Total %1 left" and "%1" this gives "Total "; without the placeholder, the whole text.
    return shown.left(at < 0 ? shown.size() : at);
}

} // namespace solvane::test
