#pragma once

// Small servers on 127.0.0.1 for the stand-in core's tests, each on its own thread and an OS-chosen port.

#include <utility>

#include <boost/asio.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace solvane::test {

class ServerThread {
public:
    ServerThread();
    virtual ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    std::uint16_t port() const { return port_; }

protected:
    // Binds 127.0.0.1:0 and starts serving each accepted socket with serve() on the server thread.
    void begin();
    // Stops serving and joins the thread; derived destructors call it first, so no frame outlives them.
    void end();
    virtual boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) = 0;
    boost::asio::io_context io_;

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// HTTP/1.1 origin: GET /generate_204 answers 204, /bytes/N answers N bytes, /hold never answers, anything
// else answers 200 "hello". Counts the requests it read.
class HttpTestServer : public ServerThread {
public:
    HttpTestServer() { begin(); }
    ~HttpTestServer() override;
    int requests() const { return requests_.load(); }

private:
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) override;
    std::atomic<int> requests_{0};
};

// SOCKS5 upstream without authentication that relays CONNECTs to their target; counts the CONNECTs.
class Socks5TestServer : public ServerThread {
public:
    Socks5TestServer() { begin(); }
    ~Socks5TestServer() override;
    // How many CONNECTs asked for that target port.
    int connectsTo(std::uint16_t port) const;

private:
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) override;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, int> connects_;
};

// Accepts connections and never says a word (a silent upstream for time-out tests).
class SilentServer : public ServerThread {
public:
    SilentServer() { begin(); }
    ~SilentServer() override;

private:
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) override;
};

// A port that nothing listens on right now (bound once by the OS, then released).
std::uint16_t freePort();

} // namespace solvane::test
