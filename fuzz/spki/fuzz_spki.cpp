// The SubjectPublicKeyInfo reader over certificate bytes: the client's form and the shared pin agree.
#include "common/spki_pin.h"
#include "transport/spki.h"
#include "transport/transport_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto pin = solvane::protocol::spkiPinFromCertificateDer(bytes);
    try {
        const QString clientPin =
            solvane::spkiSha256Base64(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        // Where the client's reader returns a pin, the shared one must return the same text; an
        // empty result counts as a disagreement too.
        if (!pin || clientPin.toStdString() != *pin)
            std::abort();
    } catch (const solvane::TlsHandshakeError&) {
        // A certificate the client refuses must give no shared pin either. Other exception types
        // are not caught and end the run.
        if (pin)
            std::abort();
    }
    return 0;
}
