// DNS-over-HTTPS JSON answers: only dotted IPv4 addresses come out.
#include "dns/doh_answer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        // An answer may be refused as malformed or give an empty list; both pass. Other exceptions
        // escape and count as crashes.
        const QStringList addresses = solvane::dohAnswerAddresses(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        // One address in another form, such as IPv6, fails the run.
        for (const QString& address : addresses)
            if (!solvane::isDottedIpv4(address))
                std::abort();
    } catch (const solvane::MalformedDohAnswer&) {
    }
    return 0;
}
