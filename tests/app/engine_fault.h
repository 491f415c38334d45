#pragma once

// Asks the running stand-in core for a fault through its control API: "stop_service", "close_proxy" or
// "silence_api" (see engine/README.md).

#include "engine_control/clash_api_service.h"
#include "engine_control/singbox_service_adapter.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>

namespace solvane::test {

// True when the core took the fault (204).
inline bool injectEngineFault(const char* fault, int patience) {
    ClashApiService& control = SingBoxServiceAdapter::getClashApiService();
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(control.getBaseUrl().toString() + QStringLiteral("/faults")));
    for (const auto& [name, value] : control.getHeaders())
        request.setRawHeader(name, value);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.put(request, QByteArray("{\"") + fault + "\": true}");
    const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, patience);
    const bool taken = finished && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 204;
    delete reply;
    return taken;
}

} // namespace solvane::test
