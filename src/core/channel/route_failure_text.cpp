#include "channel/route_failure_text.h"

#include "infra/coro.h"
#include "transport/transport_error.h"

#include <QCoreApplication>

#include <cerrno>

namespace solvane {
namespace {

QString otherKey() {
    return QCoreApplication::translate("RouteFailureText",
                                       "对方出示的密钥与固定的公钥不符（连接可能被拦截）");
}

QString noHttp2() {
    return QCoreApplication::translate("RouteFailureText", "对方不支持 HTTP/2（可能是拦截设备或代理）");
}

QString refused() {
    return QCoreApplication::translate("RouteFailureText", "连接被拒绝");
}

QString timedOut() {
    return QCoreApplication::translate("RouteFailureText", "连接超时");
}

QString unreachable() {
    return QCoreApplication::translate("RouteFailureText", "网络不可达");
}

QString socketText(const SocketError& error) {
    if (const auto& os = error.osError()) {
        if (os->code == ECONNREFUSED)
            return refused();
        if (os->code == ETIMEDOUT)
            return timedOut();
        if (os->code == ENETUNREACH || os->code == EHOSTUNREACH)
            return unreachable();
    }
    return error.message();
}

} // namespace

QString routeFailureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        if (e.inner() && e.inner() != error) {
            const QString inner = routeFailureText(e.inner());
            if (inner == otherKey() || inner == noHttp2() || inner == refused() || inner == timedOut() ||
                inner == unreachable())
                return inner;
        }
        switch (e.kind()) {
        case TransportError::Kind::ConnectionTimeout:
        case TransportError::Kind::SendTimeout:
        case TransportError::Kind::ReceiveTimeout:
            return timedOut();
        case TransportError::Kind::BadCertificate:
            return otherKey();
        default:
            break;
        }
        if (const auto status = e.status())
            return QCoreApplication::translate("RouteFailureText", "服务返回 HTTP %1").arg(*status);
        return e.message();
    } catch (const H2NotSupportedError&) {
        return noHttp2();
    } catch (const SocketError& e) {
        return socketText(e);
    } catch (const TlsError&) {
        return otherKey();
    } catch (const TimeoutError&) {
        return timedOut();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QCoreApplication::translate("RouteFailureText", "未知错误");
    }
}

} // namespace solvane
