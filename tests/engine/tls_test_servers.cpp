/*
 * Creates a self-signed localhost certificate at run time and uses it for two loopback servers: an
 * HTTPS server that answers a request with 204, and an HTTP CONNECT proxy spoken either in plain
 * text or over TLS. The certificate is written to PEM files, which the servers load in their
 * constructors, so it has to be created first. Each server loads its TLS settings before begin()
 * and calls end() in its destructor, because connections use its members from the server thread. A
 * CONNECT tunnel runs as two coroutines, one per direction, that share both sockets.
 */
#include "tls_test_servers.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace solvane::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

namespace {

// A unique_ptr that releases an OpenSSL object with the given function. The function is part of
// the type, so no deleter has to be passed, and it is not called for a null pointer.
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// Throws if the file cannot be opened or the write function returns anything but 1, OpenSSL's
// success value. The BIO is freed on return, which closes the file, so it is complete before a
// server loads it.
void writePem(const std::filesystem::path& path, const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> bio(BIO_new_file(path.string().c_str(), "w"));
    if (!bio || write(bio.get()) != 1)
        throw std::runtime_error("cannot write " + path.string());
}

// Copies client data to the upstream until a read or write throws, which is also how end of stream
// arrives. It then shuts down only the sending side, so the upstream sees the end of input but can
// still finish its answer.
template <typename Stream>
asio::awaitable<void> relay(std::shared_ptr<Stream> from, std::shared_ptr<tcp::socket> to) {
    std::array<char, 16384> chunk;
    try {
        for (;;) {
            const auto n = co_await from->async_read_some(asio::buffer(chunk), use_awaitable);
            co_await asio::async_write(*to, asio::buffer(chunk.data(), n), use_awaitable);
        }
    } catch (const std::exception&) {
        boost::system::error_code ignored;
        to->shutdown(tcp::socket::shutdown_send, ignored);
    }
}

// The opposite direction, with a harder ending: closing the client's socket also aborts the read
// pending in relay(), so both coroutines finish. lowest_layer() reaches the TCP socket for plain
// and TLS streams alike.
template <typename Stream>
asio::awaitable<void> relayBack(std::shared_ptr<tcp::socket> from, std::shared_ptr<Stream> to) {
    std::array<char, 16384> chunk;
    try {
        for (;;) {
            const auto n = co_await from->async_read_some(asio::buffer(chunk), use_awaitable);
            co_await asio::async_write(*to, asio::buffer(chunk.data(), n), use_awaitable);
        }
    } catch (const std::exception&) {
        boost::system::error_code ignored;
        to->lowest_layer().close(ignored);
    }
}

template <typename Stream>
asio::awaitable<void> serveConnect(std::shared_ptr<Stream> client, std::atomic<int>& count) {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    // Reads the header only. Bytes the client sent right behind it may already be in buffer.
    co_await http::async_read_header(*client, buffer, parser, use_awaitable);
    const std::string target(parser.get().target());
    const auto colon = target.rfind(':');
    auto upstream = std::make_shared<tcp::socket>(client->get_executor());
    tcp::resolver resolver(client->get_executor());
    // Resolve and connect errors land here instead of being thrown, so either one turns into a 502
    // answer and the tunnel is not counted.
    boost::system::error_code ec;
    const auto endpoints = co_await resolver.async_resolve(target.substr(0, colon), target.substr(colon + 1),
                                                           asio::redirect_error(use_awaitable, ec));
    if (!ec)
        co_await asio::async_connect(*upstream, endpoints, asio::redirect_error(use_awaitable, ec));
    const std::string answer = ec ? "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"
                                  : "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await asio::async_write(*client, asio::buffer(answer), use_awaitable);
    if (ec)
        co_return;
    ++count;
    // Early bytes belong to the tunnel. relay() reads only from the stream, so without this write
    // they would be lost.
    if (buffer.size() > 0)
        co_await asio::async_write(*upstream, buffer.data(), use_awaitable);
    // One direction runs on its own while this coroutine handles the other. Both hold shared
    // pointers, so the sockets live until the later one ends.
    asio::co_spawn(client->get_executor(), relayBack(upstream, client), asio::detached);
    co_await relay(client, upstream);
}

} // namespace

TestCertificate::TestCertificate(const std::filesystem::path& folder)
    : certificateFile_(folder / "test-ca.pem"), keyFile_(folder / "test-key.pem") {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> cert(X509_new());
    if (!key || !cert)
        throw std::runtime_error("cannot create a test certificate");
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago, which tolerates a slightly different clock, until 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    auto* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Issuer and subject are the same, which makes the certificate self-signed; a client can trust
    // it directly as its own CA.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         std::vector<std::pair<int, const char*>>{{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                                  {NID_basic_constraints, "critical,CA:TRUE"},
                                                  {NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        // X509_add_ext stores a copy, so the extension is still freed here.
        if (!extension || X509_add_ext(cert.get(), extension.get(), -1) != 1)
            throw std::runtime_error("cannot add a certificate extension");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the test certificate");
    writePem(certificateFile_, [&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    writePem(keyFile_, [&](BIO* bio) {
        // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

HttpsTestServer::HttpsTestServer(const TestCertificate& certificate) : tls_(asio::ssl::context::tls_server) {
    tls_.use_certificate_chain_file(certificate.certificateFile().string());
    tls_.use_private_key_file(certificate.keyFile().string(), asio::ssl::context::pem);
    // Called here and not in the base class, because accepted sockets go to this class's serve(),
    // which needs tls_ fully loaded.
    begin();
}

HttpsTestServer::~HttpsTestServer() {
    end();
}

asio::awaitable<void> HttpsTestServer::serve(tcp::socket socket) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls_);
    co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
    boost::beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    co_await http::async_read(stream, buffer, request, use_awaitable);
    http::response<http::empty_body> response{http::status::no_content, request.version()};
    response.keep_alive(false);
    co_await http::async_write(stream, response, use_awaitable);
    boost::system::error_code ignored;
    // Closes the TCP socket without a TLS closing exchange. A 204 has no body, so the client
    // already has the whole answer.
    stream.lowest_layer().close(ignored);
}

// A null certificate selects plain HTTP. The pointer is used only during construction; afterwards
// useTls_ decides.
HttpConnectTestServer::HttpConnectTestServer(const TestCertificate* certificate)
    : useTls_(certificate != nullptr), tls_(asio::ssl::context::tls_server) {
    if (certificate) {
        tls_.use_certificate_chain_file(certificate->certificateFile().string());
        tls_.use_private_key_file(certificate->keyFile().string(), asio::ssl::context::pem);
    }
    begin();
}

HttpConnectTestServer::~HttpConnectTestServer() {
    end();
}

asio::awaitable<void> HttpConnectTestServer::serve(tcp::socket socket) {
    if (!useTls_) {
        co_await serveConnect(std::make_shared<tcp::socket>(std::move(socket)), connects_);
        co_return;
    }
    // Shared ownership is needed because relayBack() runs detached and may outlast this coroutine.
    auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), tls_);
    co_await stream->async_handshake(asio::ssl::stream_base::server, use_awaitable);
    co_await serveConnect(stream, connects_);
}

} // namespace solvane::test
