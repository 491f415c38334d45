/*
 * Builds one proxy service from a configuration and runs it on a single background thread. start()
 * binds the listeners and queues the coroutines and timers while nothing runs the I/O context yet,
 * then launches the thread that serves them. From then on that thread works the sockets, so stop()
 * posts die() to it instead of closing anything from the host's thread. The inbounds, the control
 * API and the delay tester are handed the same context, made of the router, dialer, registry and
 * traffic counter.
 */
#include "engine_service.h"

#include "tls_context.h"

#include <future>

namespace solvane::engine {

namespace {

constexpr auto kUrlTestTimeout = std::chrono::seconds(5);
constexpr auto kStopWait = std::chrono::seconds(5);

} // namespace

EngineService::EngineService(EngineConfig config)
    : faults_(FaultSwitches::fromEnvironment()), tlsContext_(makeClientTlsContext()),
      router_(std::move(config)), dialer_(*tlsContext_), context_{router_, dialer_, registry_, traffic_},
      delayTester_(context_, *tlsContext_), io_(1) {}

EngineService::~EngineService() {
    stop();
}

void EngineService::start() {
    if (running())
        throw std::runtime_error("the service is already running");
    const auto& config = router_.config();
    auto executor = io_.get_executor();
    // Held in locals until the binding is done: if a later listen() throws, the inbounds bound so
    // far are destroyed on the way out and the members stay unchanged.
    std::vector<std::unique_ptr<MixedInbound>> inbounds;
    for (const auto& inbound : config.inbounds) {
        inbounds.push_back(std::make_unique<MixedInbound>(executor, inbound, context_));
        inbounds.back()->listen();
    }
    std::unique_ptr<ControlApi> controlApi;
    if (config.controller && !faults_.noControlApi) {
        controlApi = std::make_unique<ControlApi>(
            executor, *config.controller, config.secret, context_, delayTester_, faults_,
            ControlApi::FaultActions{[this] { die(); }, [this] { closeProxy(); }});
        if (faults_.controlApiDelayMs > 0) {
            controlApi->startAfter(std::chrono::milliseconds(faults_.controlApiDelayMs));
        } else {
            controlApi->listen();
            controlApi->startAccepting();
        }
    }
    for (auto& inbound : inbounds)
        inbound->startAccepting();

    for (const auto& outbound : config.outbounds) {
        if (outbound.type != "urltest" || outbound.testUrl.empty())
            continue;
        const auto url = parseHttpUrl(outbound.testUrl);
        if (!url)
            continue;
        // The lambda captures nothing because its closure is a temporary that is gone before the
        // coroutine resumes. The tag and the URL travel as parameters, which the coroutine frame
        // keeps.
        asio::co_spawn(
            executor,
            [](DelayTester& tester, std::string group, UrlParts target) -> awaitable<void> {
                try {
                    co_await tester.runUrlTest(std::move(group), std::move(target), kUrlTestTimeout);
                } catch (const std::exception&) {
                    // No member answered: the group keeps its first member.
                }
            }(delayTester_, outbound.tag, *url),
            asio::detached);
    }

    inbounds_ = std::move(inbounds);
    controlApi_ = std::move(controlApi);
    if (faults_.dieAfterMs > 0) {
        dieTimer_ =
            std::make_unique<asio::steady_timer>(executor, std::chrono::milliseconds(faults_.dieAfterMs));
        // Cancelling the timer also calls this handler, with an error set, so only a real expiry
        // runs die().
        dieTimer_->async_wait([this](const boost::system::error_code& ec) {
            if (!ec)
                die();
        });
    }
    if (faults_.silenceApiAfterMs > 0 && controlApi_) {
        silenceTimer_ = std::make_unique<asio::steady_timer>(
            executor, std::chrono::milliseconds(faults_.silenceApiAfterMs));
        silenceTimer_->async_wait([this](const boost::system::error_code& ec) {
            if (!ec)
                controlApi_->silence();
        });
    }
    // The guard keeps run() from returning while nothing is pending. restart() clears the stopped
    // state left by an earlier stop(), without which run() would return at once.
    work_.emplace(io_.get_executor());
    io_.restart();
    thread_ = std::thread([this] {
        for (;;) {
            try {
                io_.run();
                return;
            } catch (const std::exception&) {
                // A handler failed; the others keep being served.
            }
        }
    });
}

void EngineService::stop() {
    if (!running())
        return;
    std::promise<void> closed;
    auto done = closed.get_future();
    asio::post(io_, [this, &closed] {
        die();
        closed.set_value();
    });
    // Gives die() up to 5 seconds on the service thread. After that the context is stopped anyway,
    // and join() waits only for a handler that is still running.
    done.wait_for(kStopWait);
    work_.reset();
    io_.stop();
    thread_.join();
}

void EngineService::closeProxy() {
    for (auto& inbound : inbounds_)
        inbound->close();
}

// Leaves the thread and the work guard alone, so running() stays true until stop() joins the
// thread.
void EngineService::die() {
    if (dieTimer_)
        dieTimer_->cancel();
    if (silenceTimer_)
        silenceTimer_->cancel();
    closeProxy();
    if (controlApi_)
        controlApi_->close();
    registry_.closeAll();
}

void EngineService::select(const std::string& group, const std::string& member) {
    switch (router_.select(group, member)) {
    case Router::SelectResult::Done:
        return;
    case Router::SelectResult::UnknownGroup:
        throw std::runtime_error("group '" + group + "' does not exist");
    case Router::SelectResult::NotSelector:
        throw std::runtime_error("'" + group + "' is not a selector group");
    case Router::SelectResult::NotMember:
        break;
    }
    throw std::runtime_error("outbound '" + member + "' is not a member of group '" + group + "'");
}

} // namespace solvane::engine
