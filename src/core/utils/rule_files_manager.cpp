/*
 * Puts the rule files on disk by working through a fixed list of names, copying each one that is
 * missing or empty from the asset folder. ensureRuleFiles() drives it: it resolves the target
 * folder, creates it if needed, then awaits the copies one after another. Every failure travels as
 * a RuleFileError, which carries its place of origin, and is logged on the way out to the caller.
 */
#include "utils/rule_files_manager.h"

#include "infra/log.h"
#include "infra/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace solvane {
namespace {

const QString kTag = QStringLiteral("RuleFiles");

QString nativeJoin(const QString& directory, const QString& name) {
    return QDir::toNativeSeparators(QDir(directory).filePath(name));
}

} // namespace

// `origin` is a default argument, so it is evaluated where the error is constructed and names the
// throwing function; the folder part of the source path is dropped.
RuleFileError::RuleFileError(const QString& message, std::source_location origin)
    : std::runtime_error(message.toStdString()),
      trace_(QStringLiteral("%1 (%2:%3)")
                 .arg(QString::fromUtf8(origin.function_name()),
                      QFileInfo(QString::fromUtf8(origin.file_name())).fileName())
                 .arg(origin.line())) {}

const QStringList& RuleFilesManager::ruleFileNames() {
    static const QStringList names{QStringLiteral("geosite-private.srs"), QStringLiteral("geosite-cn.srs"),
                                   QStringLiteral("geosite-geolocation-cn.srs"),
                                   QStringLiteral("geosite-geolocation-!cn.srs"),
                                   QStringLiteral("geoip-cn.srs")};
    return names;
}

QCoro::Task<QString> RuleFilesManager::getTargetDirectory() {
    QString base;
    try {
        base = localAppDataDir();
    } catch (const PathError& e) {
        // Converted so that the handler in ensureRuleFiles() catches this failure too and can log
        // a trace for it.
        throw RuleFileError(QString::fromUtf8(e.what()));
    }
    co_return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("sing-box/working/files/rules")));
}

// `assetRoot` is taken by value because a coroutine keeps its own copy of such a parameter across
// suspensions, where a reference could dangle.
QCoro::Task<> RuleFilesManager::ensureRuleFiles(QString assetRoot) {
    try {
        const QString directory = co_await getTargetDirectory();
        if (!QFileInfo::exists(directory)) {
            // mkpath also creates the missing parent folders.
            if (!QDir().mkpath(directory))
                throw RuleFileError(QStringLiteral("Could not create directory: %1").arg(directory));
            log(kTag, QStringLiteral("Created directory: %1").arg(directory));
        }
        log(kTag, QStringLiteral("Target directory: %1").arg(directory));
        // The first failure ends the loop, so files later in the list are not tried, while those
        // already copied stay.
        for (const auto& name : ruleFileNames())
            co_await copyRuleFile(name, directory, assetRoot);
        log(kTag, QStringLiteral("All rule files ensured successfully"));
    } catch (const RuleFileError& e) {
        log(kTag, QStringLiteral("Failed to ensure rule files: %1").arg(QString::fromUtf8(e.what())));
        log(kTag, QStringLiteral("Stack trace: %1").arg(e.trace()));
        throw;
    }
}

QCoro::Task<> RuleFilesManager::copyRuleFile(QString name, QString directory, QString assetRoot) {
    const QString target = nativeJoin(directory, name);
    const QFileInfo existing(target);
    // Presence is judged by size alone: a file with any content is kept without comparing it to
    // the asset, and an empty one is written again.
    if (existing.isFile() && existing.size() > 0) {
        log(kTag, QStringLiteral("File exists: %1 (%2 bytes)").arg(name).arg(existing.size()));
        co_return;
    }
    try {
        QFile asset(assetRoot + QLatin1Char('/') + name);
        if (!asset.open(QIODevice::ReadOnly))
            throw RuleFileError(QStringLiteral("Unable to load asset: assets/files/rules/%1 (%2)")
                                    .arg(name, asset.errorString()));
        const QByteArray bytes = asset.readAll();
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw RuleFileError(
                QStringLiteral("Cannot open %1 for writing: %2").arg(target, out.errorString()));
        // QFile buffers writes, so a full disk may show only at the flush; both results are
        // checked.
        if (out.write(bytes) != bytes.size() || !out.flush())
            throw RuleFileError(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
        out.close();
        log(kTag,
            QStringLiteral("Copied: %1 -> %2 (%3 bytes)").arg(name, target).arg(QFileInfo(target).size()));
    } catch (const RuleFileError& e) {
        // Adds which file failed, then passes the same error on; the trace is logged by
        // ensureRuleFiles().
        log(kTag, QStringLiteral("Failed to copy %1: %2").arg(name, QString::fromUtf8(e.what())));
        throw;
    }
}

} // namespace solvane
