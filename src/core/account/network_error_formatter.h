#pragma once

#include <QAbstractSocket>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace solvane {

class SPX;

// Turns a failed login or registration into the multi-line diagnostic text shown to the user: a Chinese
// classification, the host with its current DNS answer, the HTTP status, the route and the raw error.
class NetworkErrorFormatter {
public:
    // The route state of SPX the text reports.
    struct RouteState {
        QString routeHint;
        std::optional<QString> stickyIp;
        static RouteState of(const SPX& spx);
    };

    // Looks `host` up for one address family; completes with its addresses or fails.
    using FamilyLookup =
        std::function<QCoro::Task<QStringList>(QString host, QAbstractSocket::NetworkLayerProtocol family)>;

    static QCoro::Task<QString> format(std::exception_ptr error, QString url, RouteState route,
                                       FamilyLookup lookup = {},
                                       std::chrono::milliseconds lookupLimit = std::chrono::seconds(2));

    static QString classify(std::exception_ptr error);
    static std::optional<QString> classifyOther(std::exception_ptr error);
    static std::optional<QString> extractErrorText(std::exception_ptr error);
    static QCoro::Task<std::optional<QString>>
    dnsSummary(QString host, FamilyLookup lookup = {},
               std::chrono::milliseconds limit = std::chrono::seconds(2));
    static std::optional<QUrl> tryExtractUri(std::exception_ptr error);

    // The operating system's resolver, keeping one address family.
    static QCoro::Task<QStringList> systemLookup(QString host, QAbstractSocket::NetworkLayerProtocol family);
};

} // namespace solvane
