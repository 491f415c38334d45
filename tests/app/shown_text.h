#pragma once

// What the window shows for one of its own texts in the language in use: the tests say what they expect in
// the code's own words (its source texts) and hold in either language. The catalogues are read from the
// source tree, where the build compiles them from.

#include <QString>

namespace solvane::test {

// The translation of `source` in the catalogue of Translations::instance().current(), or `source` itself
// when that catalogue has none. A source the catalogue translates in two ways fails the test.
QString shownText(const QString& source);

// The start of shownText(source) up to `placeholder` ("%1", "%2" …): what is looked for in a shown text that
// carries a value there.
QString shownTextUpTo(const QString& source, const QString& placeholder);

} // namespace solvane::test
