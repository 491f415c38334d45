#pragma once

#include <QString>
#include <QUrl>

#include <exception>
#include <optional>
#include <stdexcept>

namespace solvane {

// A socket-level failure, optionally with the operating system's error.
class SocketError : public std::runtime_error {
public:
    struct OsError {
        int code = 0;
        QString message;
    };

    explicit SocketError(const QString& message, std::optional<OsError> osError = std::nullopt)
        : std::runtime_error(message.toStdString()), message_(message), osError_(std::move(osError)) {}

    QString message() const { return message_; }
    const std::optional<OsError>& osError() const { return osError_; }
    // The name of the error's type, as shown in diagnostics.
    virtual QString typeName() const { return QStringLiteral("SocketException"); }

private:
    QString message_;
    std::optional<OsError> osError_;
};

// The server did not negotiate HTTP/2 through ALPN.
class H2NotSupportedError : public SocketError {
public:
    explicit H2NotSupportedError(const QString& message = QStringLiteral("h2 protocol not supported"))
        : SocketError(message) {}
    QString typeName() const override { return QStringLiteral("H2NotSupportedException"); }
};

class TlsError : public std::runtime_error {
public:
    explicit TlsError(const QString& message) : std::runtime_error(message.toStdString()) {}
    virtual QString textForm() const {
        return QStringLiteral("TlsException: ") + QString::fromStdString(what());
    }
};

class TlsHandshakeError : public TlsError {
public:
    using TlsError::TlsError;
    QString textForm() const override {
        return QStringLiteral("HandshakeException: ") + QString::fromStdString(what());
    }
};

// A failure of the HTTP client.
class TransportError : public std::runtime_error {
public:
    enum class Kind {
        ConnectionTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse,
        Cancelled,
        ConnectionError,
        Other
    };

    // Whether the service may have received the request. Only a request that provably did not reach it
    // (a failure while connecting, a refused stream, a request never sent) may be sent again elsewhere
    // without risking that it is carried out twice.
    enum class Delivery { MayHaveArrived, NotDelivered };

    TransportError(Kind kind, QUrl uri, QString message, std::exception_ptr inner = nullptr,
                   std::optional<int> status = std::nullopt, Delivery delivery = Delivery::MayHaveArrived)
        : std::runtime_error(message.toStdString()), kind_(kind), uri_(std::move(uri)),
          message_(std::move(message)), inner_(std::move(inner)), status_(status), delivery_(delivery) {}

    Kind kind() const { return kind_; }
    const QUrl& uri() const { return uri_; }
    QString message() const { return message_; }
    std::exception_ptr inner() const { return inner_; }
    // The HTTP status of the response, when the failure came with one.
    std::optional<int> status() const { return status_; }
    Delivery delivery() const { return delivery_; }
    TransportError notDelivered() const {
        TransportError copy = *this;
        copy.delivery_ = Delivery::NotDelivered;
        return copy;
    }

    static QString kindName(Kind kind);

private:
    Kind kind_;
    QUrl uri_;
    QString message_;
    std::exception_ptr inner_;
    std::optional<int> status_;
    Delivery delivery_;
};

inline QString TransportError::kindName(Kind kind) {
    switch (kind) {
    case Kind::ConnectionTimeout:
        return QStringLiteral("connectionTimeout");
    case Kind::SendTimeout:
        return QStringLiteral("sendTimeout");
    case Kind::ReceiveTimeout:
        return QStringLiteral("receiveTimeout");
    case Kind::BadCertificate:
        return QStringLiteral("badCertificate");
    case Kind::BadResponse:
        return QStringLiteral("badResponse");
    case Kind::Cancelled:
        return QStringLiteral("cancel");
    case Kind::ConnectionError:
        return QStringLiteral("connectionError");
    case Kind::Other:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace solvane
