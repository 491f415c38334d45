#pragma once

// What the files of SPX share: its log tag, error texts and the local clock.

#include "infra/log.h"

#include <QDateTime>
#include <QString>

#include <exception>

namespace solvane::spx_detail {

inline void spxLog(const QString& text) {
    log(QStringLiteral("SPX"), text);
}

inline QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

inline qint64 localUnixSeconds() {
    return QDateTime::currentMSecsSinceEpoch() / 1000;
}

} // namespace solvane::spx_detail
