#pragma once

// TLS pieces for the stand-in core's tests: a throw-away self-signed certificate, an HTTPS origin and an HTTP
// CONNECT proxy (plain or over TLS).

#include "loopback_servers.h"

#include <boost/asio/ssl.hpp>

#include <filesystem>
#include <string>

namespace solvane::test {

// A fresh self-signed certificate for "localhost" and 127.0.0.1, written as PEM to `folder`.
class TestCertificate {
public:
    explicit TestCertificate(const std::filesystem::path& folder);
    const std::filesystem::path& certificateFile() const { return certificateFile_; }
    const std::filesystem::path& keyFile() const { return keyFile_; }

private:
    std::filesystem::path certificateFile_;
    std::filesystem::path keyFile_;
};

// Answers every HTTPS request with 204 and no body.
class HttpsTestServer : public ServerThread {
public:
    explicit HttpsTestServer(const TestCertificate& certificate);
    ~HttpsTestServer() override;

private:
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) override;
    boost::asio::ssl::context tls_;
};

// An HTTP CONNECT proxy that relays to the requested target; over TLS when given a certificate.
class HttpConnectTestServer : public ServerThread {
public:
    explicit HttpConnectTestServer(const TestCertificate* certificate = nullptr);
    ~HttpConnectTestServer() override;
    int connects() const { return connects_.load(); }

private:
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) override;
    bool useTls_ = false;
    boost::asio::ssl::context tls_;
    std::atomic<int> connects_{0};
};

} // namespace solvane::test
