#pragma once

#include "utils/lenient_json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace solvane {

// One entry of the location list: a node of the subscription, the smart choice or a built-in placeholder.
// Immutable; a latency measurement yields a new value.
class VpnServer {
public:
    VpnServer(QString flag, QString name, QString address, bool isSmart = false,
              std::optional<qint64> id = {}, std::optional<qint64> lastCheckAt = {},
              std::optional<QString> tag = {}, std::optional<qint64> latency = {},
              std::optional<QDateTime> latencyTestedAt = {});

    static VpnServer fromNode(const lenient::Json& node);
    // Both named in the interface language.
    static VpnServer smartChoice();
    static QList<VpnServer> defaultServers();

    const QString& flag() const { return flag_; }
    const QString& name() const { return name_; }
    const QString& address() const { return address_; }
    bool isSmart() const { return isSmart_; }
    std::optional<qint64> id() const { return id_; }
    // Seconds since the epoch, or milliseconds when 2000000001 or more.
    std::optional<qint64> lastCheckAt() const { return lastCheckAt_; }
    const std::optional<QString>& tag() const { return tag_; }
    // Milliseconds; negative when the test failed.
    std::optional<qint64> latency() const { return latency_; }
    const std::optional<QDateTime>& latencyTestedAt() const { return latencyTestedAt_; }

    QString flagAsset() const;
    // Untested, or tested more than 300 seconds before `now`.
    bool isLatencyStale(const QDateTime& now = QDateTime::currentDateTime()) const;
    VpnServer copyWithLatency(qint64 latency, const QDateTime& now = QDateTime::currentDateTime()) const;

    bool operator==(const VpnServer&) const = default;

private:
    QString flag_;
    QString name_;
    QString address_;
    bool isSmart_;
    std::optional<qint64> id_;
    std::optional<qint64> lastCheckAt_;
    std::optional<QString> tag_;
    std::optional<qint64> latency_;
    std::optional<QDateTime> latencyTestedAt_;
};

} // namespace solvane
