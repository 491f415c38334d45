/*
 * Creates, finds and removes the entry that starts the program at login, with one implementation
 * for Windows and one for the other platforms. No separate flag is kept: isEnabled() looks for the
 * entry itself, so a change made outside the program shows at the next call. Both versions pass
 * the minimised flag and quote the program path by their platform's rules.
 */
#include "services/launch_at_login.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace solvane::app {
namespace {

#ifdef Q_OS_WIN
const QString kEntryName = QStringLiteral("SolvaneVPN");
const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

QString command(const QString& program) {
    // The quotes keep a path with spaces together as one argument.
    return QStringLiteral("\"%1\" %2").arg(QDir::toNativeSeparators(program), LaunchAtLogin::minimizedFlag());
}
#else
QString autostartPath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules have relative paths ignored, so these fall back to ~/.config as
    // an unset variable does.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/solvane.desktop");
}

// The Exec key's quoting: the path in double quotes with `"`, `` ` ``, `$` and `\` escaped by a backslash and
// a literal `%` doubled; the key's value is then a string, whose own escaping doubles every backslash.
QString quotedExec(const QString& program) {
    QString quoted(u'"');
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    quoted.replace(u'%', QStringLiteral("%%"));
    // Has to come last, so that it also doubles the backslashes added above: a$b first becomes
    // "a\$b" and then "a\\$b".
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

QByteArray desktopEntry(const QString& program) {
    // The two-argument arg() fills both places in one pass, so a percent sign and digit inside the
    // path are not taken for a place to fill.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=SolvaneVPN\n"
                                        "Comment=Start SolvaneVPN in the tray at login\n"
                                        "Exec=%1 %2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedExec(program), LaunchAtLogin::minimizedFlag());
    return text.toUtf8();
}
#endif

} // namespace

// The default path comes from QCoreApplication, which has to exist by then.
LaunchAtLogin::LaunchAtLogin(QString program)
    : program_(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program)) {}

#ifdef Q_OS_WIN

QString LaunchAtLogin::location() const {
    return kRunKey + u'\\' + kEntryName;
}

bool LaunchAtLogin::isEnabled() const {
    // Tests only that the value exists, not which program it starts.
    return QSettings(kRunKey, QSettings::NativeFormat).contains(kEntryName);
}

bool LaunchAtLogin::setEnabled(bool enabled) const {
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (enabled)
        run.setValue(kEntryName, command(program_));
    else
        run.remove(kEntryName);
    // Writes the change out now, so that status() tells whether it was accepted.
    run.sync();
    return run.status() == QSettings::NoError;
}

#else

QString LaunchAtLogin::location() const {
    return autostartPath();
}

bool LaunchAtLogin::isEnabled() const {
    return QFileInfo::exists(autostartPath());
}

bool LaunchAtLogin::setEnabled(bool enabled) const {
    const QString path = autostartPath();
    // An entry that is already missing counts as success.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    // The autostart directory may not exist yet, and opening the file would not create it.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry only in commit(). A failed write
    // makes commit() return false and leaves the earlier entry in place, so write() needs no check
    // of its own.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(desktopEntry(program_));
    return file.commit();
}

#endif

} // namespace solvane::app
