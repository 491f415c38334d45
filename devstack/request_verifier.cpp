/*
 * Runs the checks in a fixed order: required fields, signature, timestamp, nonce. A nonce is
 * recorded only after the rest has passed, so a forged or stale request cannot use one up.
 * seenNonces_ answers the lookup while nonceExpiry_ says when to forget, and the two must change
 * together.
 */
#include "devstack/request_verifier.h"

#include "common/request_signature.h"

namespace solvane::devstack {

RequestVerifier::RequestVerifier(std::string signingKey, std::chrono::seconds window)
    : signer_(signingKey), window_(window) {}

RequestVerifier::Outcome RequestVerifier::verify(const HttpRequest& request, const std::string& servicePath,
                                                 long long serverNowSec) {
    auto signedMap = request.queryParams();
    const auto signature = signedMap.find("signature");
    if (signature == signedMap.end() || !signedMap.count("timestamp") || !signedMap.count("nonce"))
        return Outcome::Unsigned;
    // Copied before the erase, which invalidates the iterator; the signature is not part of the
    // text it signs.
    const std::string given = signature->second;
    signedMap.erase(signature);
    // These assignments replace query parameters of the same names, so the digest covers the
    // actual method and path.
    signedMap["method"] = request.method;
    signedMap["path"] = servicePath;
    if (!protocol::equalConstantTime(signer_.hexDigest(protocol::canonicalQuery(signedMap)), given))
        return Outcome::BadSignature;

    long long timestamp = 0;
    try {
        std::size_t used = 0;
        timestamp = std::stoll(signedMap["timestamp"], &used);
        if (used != signedMap["timestamp"].size())
            return Outcome::Stale;
    } catch (const std::exception&) {
        return Outcome::Stale;
    }
    const long long drift = timestamp > serverNowSec ? timestamp - serverNowSec : serverNowSec - timestamp;
    // The limit is inclusive in both directions: with a window of 300, a drift of 300 passes and
    // 301 is stale.
    if (drift > window_.count())
        return Outcome::Stale;

    forgetExpiredNonces();
    const std::string& nonce = signedMap["nonce"];
    if (!seenNonces_.insert(nonce).second)
        return Outcome::Replayed;
    // Two windows are needed because a timestamp may lie ahead: at now + 300 with a window of 300
    // it stays acceptable until now + 600, and the nonce must be remembered that long.
    nonceExpiry_.push_back({std::chrono::steady_clock::now() + 2 * window_, nonce});
    return Outcome::Ok;
}

void RequestVerifier::forgetExpiredNonces() {
    const auto now = std::chrono::steady_clock::now();
    while (!nonceExpiry_.empty() && nonceExpiry_.front().expiry <= now) {
        seenNonces_.erase(nonceExpiry_.front().nonce);
        nonceExpiry_.pop_front();
    }
}

} // namespace solvane::devstack
