#pragma once

// The text of every log file a command-line run left under a folder (the current file and its rotated
// copies), for tests that look for what must not be there.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

namespace solvane::test {

inline QString readLogFiles(const QString& folder, const QString& namePattern) {
    QString text;
    QDirIterator files(folder, {namePattern}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

} // namespace solvane::test
