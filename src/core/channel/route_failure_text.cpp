/*
 * Turns a route's exception into a short text for the user. The exception is rethrown so that the
 * catch clauses can sort it by type, and a TransportError is first searched for a more telling
 * inner cause by recursion. Errors without a fixed wording fall back to their own message.
 */
#include "channel/route_failure_text.h"

#include "infra/coro.h"
#include "transport/transport_error.h"

#include <cerrno>

namespace solvane {
namespace {

const QString kOtherKey = QStringLiteral("对方出示的密钥与固定的公钥不符（连接可能被拦截）");
const QString kNoHttp2 = QStringLiteral("对方不支持 HTTP/2（可能是拦截设备或代理）");
const QString kRefused = QStringLiteral("连接被拒绝");
const QString kTimedOut = QStringLiteral("连接超时");
const QString kUnreachable = QStringLiteral("网络不可达");

QString socketText(const SocketError& error) {
    if (const auto& os = error.osError()) {
        if (os->code == ECONNREFUSED)
            return kRefused;
        if (os->code == ETIMEDOUT)
            return kTimedOut;
        if (os->code == ENETUNREACH || os->code == EHOSTUNREACH)
            return kUnreachable;
    }
    return error.message();
}

} // namespace

QString routeFailureText(std::exception_ptr error) {
    try {
        // The pointer must not be null, since rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        // The comparison with error keeps an exception that names itself as its cause from
        // recursing forever.
        if (e.inner() && e.inner() != error) {
            const QString inner = routeFailureText(e.inner());
            // Only the fixed wordings replace the outer error: a wrapped ECONNREFUSED reads as
            // refused, while other inner texts are ignored and the outer kind decides.
            if (inner == kOtherKey || inner == kNoHttp2 || inner == kRefused || inner == kTimedOut ||
                inner == kUnreachable)
                return inner;
        }
        switch (e.kind()) {
        case TransportError::Kind::ConnectionTimeout:
        case TransportError::Kind::SendTimeout:
        case TransportError::Kind::ReceiveTimeout:
            return kTimedOut;
        case TransportError::Kind::BadCertificate:
            return kOtherKey;
        default:
            break;
        }
        if (const auto status = e.status())
            return QStringLiteral("服务返回 HTTP %1").arg(*status);
        return e.message();
    } catch (const H2NotSupportedError&) {
        return kNoHttp2;
    } catch (const SocketError& e) {
        return socketText(e);
    } catch (const TlsError&) {
        return kOtherKey;
    } catch (const TimeoutError&) {
        return kTimedOut;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

} // namespace solvane
