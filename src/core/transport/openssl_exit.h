#pragma once

namespace solvane {

// Keeps OpenSSL from freeing its global state in an exit handler; the operating system reclaims it with the
// process. Qt's threads (the global pool's, each network access manager's) count as finished once their
// function returns, while OpenSSL's per-thread clean-up still runs on them. OpenSSL's exit handler walks the
// same per-thread lists without a lock, so a thread ending as the process exits crashed it now and then
// (SIGSEGV or SIGABRT inside OPENSSL_cleanup). Every entry point calls this first, before anything uses TLS.
void skipOpenSslCleanupAtExit();

} // namespace solvane
