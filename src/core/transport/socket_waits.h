#pragma once

// The small socket steps that outgoing probes and the pinned transport share: connect with a time limit, a
// TLS handshake with a server name and a time limit, and reading until the peer closes with an inactivity
// limit. Failures are SocketError (connect, read, time-outs) or TlsHandshakeError (handshake, certificate);
// a wait whose CancelToken is cancelled ends with OperationCancelled at once, leaving the socket as it is.
// Results are delivered on a later turn of the event loop, never inside the socket's own signal.

#include "infra/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

class QAbstractSocket;
class QSslSocket;

namespace solvane {

class SocketError;

// The socket's present error as a SocketError with the operating system's code where Qt names one.
SocketError socketErrorOf(const QAbstractSocket& socket);

// Waits until `socket` is connected (and encrypted when `encrypted`); fails on its first error or after
// `limit` (none when zero). The caller has already asked the socket to connect.
QCoro::Task<> waitForSocket(QAbstractSocket* socket, bool encrypted, std::chrono::milliseconds limit,
                            CancelToken cancel = {});

// Opens a TCP connection to host:port within `limit`.
QCoro::Task<> connectWithin(QAbstractSocket* socket, QString host, quint16 port,
                            std::chrono::milliseconds limit, CancelToken cancel = {});

// Runs the client handshake over a connected socket, presenting and verifying `serverName` against the
// socket's configured CA certificates, within `limit`.
QCoro::Task<> encryptWithin(QSslSocket* socket, QString serverName, std::chrono::milliseconds limit,
                            CancelToken cancel = {});

// Reads and discards everything until the peer closes the connection; fails when no data arrives for
// `inactivity`. Completes with the number of bytes received.
QCoro::Task<qint64> readUntilClosed(QAbstractSocket* socket, std::chrono::milliseconds inactivity,
                                    CancelToken cancel = {});

} // namespace solvane
