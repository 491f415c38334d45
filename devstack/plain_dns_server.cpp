#include "devstack/plain_dns_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace solvane::devstack {

namespace {

// dnsmasq lives in sbin, which an unprivileged PATH may leave out.
std::string findDnsmasq() {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / "dnsmasq";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

PlainDnsServer::PlainDnsServer(const DevstackOptions& options) : options_(options) {}

PlainDnsServer::~PlainDnsServer() {
    stop();
}

std::string PlainDnsServer::start() {
    const std::string binary = findDnsmasq();
    if (binary.empty())
        return "no dnsmasq on this machine";
    std::vector<std::string> args{binary,
                                  "--keep-in-foreground",
                                  "--conf-file=/dev/null",
                                  "--no-resolv",
                                  "--no-hosts",
                                  "--user=root",
                                  "--pid-file=",
                                  "--log-facility=-",
                                  "--bind-interfaces",
                                  "--listen-address=" + options_.plainDnsIp,
                                  "--port=53"};
    for (const auto& ip : options_.fallbackIps)
        args.push_back("--host-record=" + options_.fallbackHost + "," + ip);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Its output (start-up line and errors) goes to a file in the state folder, read here for readiness.
    const std::filesystem::path logFile = options_.stateDir / "dnsmasq.log";
    const int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return "cannot write " + logFile.string();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The child goes when the devstack goes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    if (child < 0)
        return "cannot start dnsmasq";
    pid_ = child;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string output = readAll(logFile);
        if (output.find("started") != std::string::npos) {
            if (mode_ == "silent")
                kill(pid_, SIGSTOP);
            return {};
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return "dnsmasq ended: " + output.substr(0, output.find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return "dnsmasq did not start within 5 s";
}

void PlainDnsServer::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT); // a silent (stopped) server takes its SIGTERM when it runs again
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

void PlainDnsServer::setMode(const std::string& mode) {
    if (mode != "normal" && mode != "silent")
        throw std::invalid_argument("unknown plain DNS mode '" + mode + "' (normal, silent)");
    mode_ = mode;
    if (pid_ > 0)
        kill(pid_, mode_ == "silent" ? SIGSTOP : SIGCONT);
}

} // namespace solvane::devstack
