#pragma once

// A size limit on a network answer: the reply is aborted as soon as its body is announced or received past
// `maxBytes`, so a peer streaming without end costs no memory. Whether that happened is asked once the reply
// has finished.

#include <QNetworkReply>

#include <memory>

namespace solvane {

class ReplySizeLimit {
public:
    ReplySizeLimit(QNetworkReply* reply, qint64 maxBytes);

    bool exceeded() const { return *exceeded_; }
    qint64 maxBytes() const { return maxBytes_; }
    // "N MiB" or "N KiB" for error texts.
    QString limitText() const;

private:
    std::shared_ptr<bool> exceeded_ = std::make_shared<bool>(false);
    qint64 maxBytes_;
};

} // namespace solvane
