// The proxy core's control API answers: traffic messages, /version and delay-test answers.
#include "engine_control/clash_api_json.h"
#include "engine_control/clash_api_service.h"
#include "utils/peer_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Both exception types are accepted answers to bad traffic text; anything else escapes and
    // ends the run as a crash.
    try {
        (void)solvane::trafficSampleOf(QString::fromUtf8(bytes));
    } catch (const solvane::MalformedJsonError&) {
    } catch (const solvane::ClashApiError&) {
    }
    try {
        (void)solvane::versionTextOf(bytes);
        const auto delay = solvane::delayOf(bytes);
        // A delay that is present must be positive; zero is not a valid measurement, and a missing
        // one is nullopt.
        if (delay && *delay <= 0)
            std::abort();
    } catch (const solvane::MalformedJsonError&) {
    }
    return 0;
}
