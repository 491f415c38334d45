#include "transport/openssl_exit.h"

#include <openssl/crypto.h>

namespace solvane {

void skipOpenSslCleanupAtExit() {
    // Only the first initialisation of the process decides whether the exit handler is registered.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace solvane
