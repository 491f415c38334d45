#include "diagnostics/diagnostics_report.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace solvane {

namespace {

// The largest log file taken whole; a larger one (which rotation should never leave) is cut to its end.
constexpr qint64 kMaxLogBytes = 8 * 1024 * 1024;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

[[noreturn]] void fail(const QString& target, const QString& why) {
    throw DiagnosticsError(QCoreApplication::translate("DiagnosticsArchive", "Cannot write %1: %2")
                               .arg(target, why)
                               .toStdString());
}

void addEntry(archive* zip, const QString& target, const QString& name, const QByteArray& bytes,
              const QDateTime& modified) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    archive_entry_set_size(entry.get(), bytes.size());
    archive_entry_set_mtime(entry.get(), modified.toSecsSinceEpoch(), 0);
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK ||
        archive_write_data(zip, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
        fail(target, QString::fromUtf8(archive_error_string(zip)));
}

QByteArray readLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxLogBytes)
        file.seek(file.size() - kMaxLogBytes);
    return file.read(kMaxLogBytes);
}

} // namespace

void writeDiagnosticsArchive(const QString& target, const DiagnosticsFacts& facts, const QString& logFolder) {
    const QFileInfo targetInfo(target);
    if (!targetInfo.absoluteDir().exists())
        fail(target, QStringLiteral("the folder does not exist"));
    // Written beside the target, readable by the user alone (the logs name accounts and addresses), and put
    // in its place once complete.
    QTemporaryFile partial(targetInfo.absoluteDir().filePath(QStringLiteral(".solvane-diagnostics-XXXXXX")));
    if (!partial.open())
        fail(target, partial.errorString());

    const std::unique_ptr<archive, ArchiveCloser> zip(archive_write_new());
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_open_fd(zip.get(), partial.handle()) != ARCHIVE_OK)
        fail(target,
             zip ? QString::fromUtf8(archive_error_string(zip.get())) : QStringLiteral("out of memory"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    addEntry(zip.get(), target, QStringLiteral("summary.txt"),
             summaryText(facts, now.toString(Qt::ISODate)).toUtf8(), now);
    const QFileInfoList logs =
        logFolder.isEmpty()
            ? QFileInfoList()
            : QDir(logFolder).entryInfoList({QStringLiteral("solvane*.log*")}, QDir::Files, QDir::Name);
    for (const QFileInfo& log : logs)
        addEntry(zip.get(), target, QStringLiteral("logs/") + log.fileName(), readLog(log.filePath()),
                 log.lastModified().toUTC());
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        fail(target, QString::fromUtf8(archive_error_string(zip.get())));
    if (!partial.flush())
        fail(target, partial.errorString());

    std::error_code error;
    std::filesystem::rename(partial.fileName().toStdString(), targetInfo.absoluteFilePath().toStdString(),
                            error);
    if (error)
        fail(target, QString::fromStdString(error.message()));
    partial.setAutoRemove(false);
}

QString defaultDiagnosticsFileName() {
    return QStringLiteral("solvane-diagnostics-%1.zip")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

} // namespace solvane
