/*
 * Turns a ServiceCall into one curl run against the devstack and splits what curl prints into a
 * ServiceAnswer. The constructor reads host, keys and default pin from the written profile, so the
 * devstack must already be running and must outlive the client. A call signs its query, picks the
 * pin for the chosen listener, runs curl, then cuts the output into headers, body and status and
 * opens a sealed body. Pin lookup and calling depend on each other: a call without a pin asks for
 * the published list, which is itself fetched by a call with an explicit pin.
 */
#include "devstack/service_client.h"

#include "common/request_signature.h"
#include "common/response_envelope.h"

#include <chrono>
#include <map>
#include <random>

namespace solvane::test {
namespace {

// Gives 32 hex digits, 16 bytes' worth. The generator is seeded once per process and moves on with
// each call, so calls made within the same second still get different nonces.
std::string freshNonce() {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i)
        out += kHex[random() % 16];
    return out;
}

} // namespace

ServiceClient::ServiceClient(DevstackProcess& devstack)
    : devstack_(devstack), frontHost_(devstack.profileValue("front_host")),
      signingKey_(devstack.profileValue("signing_key")),
      envelopeKey_(protocol::deriveEnvelopeKey(devstack.profileValue("aes_key_seed"))),
      defaultPin_(devstack.profileValue("default_pin_sha")) {}

// The explicit pin in the lookup call keeps call() from coming back here. If the answer could not
// be opened, pins_ stays null and the next lookup asks again; an IP missing from the list gets the
// default pin.
std::string ServiceClient::pinFor(const std::string& ip) {
    if (pins_.is_null()) {
        ServiceCall getdns;
        getdns.ip = "127.0.0.21"; // a fallback listener, checked against the profile's default pin
        getdns.pin = defaultPin_;
        pins_ = call(getdns).decrypted["data"]["domains"];
    }
    if (pins_.is_array())
        for (const auto& pin : pins_)
            if (pin.value("ip", "") == ip)
                return pin.value("sha", "");
    return defaultPin_;
}

ServiceAnswer ServiceClient::call(const ServiceCall& c) {
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string url = "https://" + frontHost_ + "/pbxproj" + c.path;
    if (c.sign) {
        std::map<std::string, std::string> query{{"timestamp", std::to_string(now + c.timestampOffset)},
                                                 {"nonce", c.nonce.empty() ? freshNonce() : c.nonce}};
        // Method and path are covered by the signature but not sent in the query. The signed path
        // is the one without "/pbxproj".
        auto signedMap = query;
        signedMap["method"] = c.method;
        signedMap["path"] = c.path;
        std::string signature = protocol::requestSignature(signingKey_, signedMap);
        // The first digit always changes: "0" becomes "1" and anything else becomes "0".
        if (c.tamper)
            signature[0] = signature[0] == '0' ? '1' : '0';
        url += "?timestamp=" + query["timestamp"] + "&nonce=" + query["nonce"] + "&signature=" + signature;
    }
    const std::string pin = c.pin.empty() ? pinFor(c.ip) : c.pin;
    // With -k curl skips the certificate chain, but the pinned key is still enforced. -D - prints
    // the headers ahead of the body, and -w adds the status line after it.
    QStringList args{QStringLiteral("-sS"),
                     c.http2 ? QStringLiteral("--http2") : QStringLiteral("--http1.1"),
                     QStringLiteral("-k"),
                     QStringLiteral("--max-time"),
                     QStringLiteral("30"),
                     QStringLiteral("--connect-to"),
                     QString::fromStdString(frontHost_ + ":443:" + c.ip + ":443"),
                     QStringLiteral("--pinnedpubkey"),
                     QString::fromStdString("sha256//" + pin),
                     QStringLiteral("-X"),
                     QString::fromStdString(c.method),
                     QStringLiteral("-H"),
                     QStringLiteral("content-type: application/json"),
                     QStringLiteral("-D"),
                     QStringLiteral("-"),
                     QStringLiteral("-w"),
                     QStringLiteral("\n@@%{http_code} %{http_version}")};
    if (!c.authorization.empty())
        args << QStringLiteral("-H") << QString::fromStdString("Authorization: " + c.authorization);
    if (c.body)
        args << QStringLiteral("--data-binary") << QString::fromStdString(c.body->dump());
    args << QString::fromStdString(url);
    const ToolResult result = runTool(QStringLiteral("curl"), args);
    ServiceAnswer answer;
    answer.curlExit = result.exitCode;
    // Searched from the end because the body may hold the same characters. A tail of "\n@@200 2"
    // gives status 200 and version "2".
    const auto marker = result.out.rfind("\n@@");
    if (marker == std::string::npos)
        return answer;
    const std::string status = result.out.substr(marker + 3);
    answer.httpStatus = std::atoi(status.c_str());
    answer.httpVersion = status.substr(status.find(' ') + 1);
    const std::string response = result.out.substr(0, marker);
    const auto headerEnd = response.find("\r\n\r\n");
    answer.headers = response.substr(0, headerEnd);
    answer.rawBody = headerEnd == std::string::npos ? std::string() : response.substr(headerEnd + 4);
    answer.body = nlohmann::json::parse(answer.rawBody, nullptr, false);
    if (answer.body.is_discarded())
        answer.body = nullptr;
    // A missing member reads as null here and fails is_string(), so incomplete envelopes are left
    // unopened.
    if (answer.body.is_object() && answer.body.contains("v") && answer.body["iv"].is_string() &&
        answer.body["data"].is_string() && answer.body["tag"].is_string()) {
        const auto plain = protocol::openEnvelope(envelopeKey_, {answer.body["iv"].get<std::string>(),
                                                                 answer.body["data"].get<std::string>(),
                                                                 answer.body["tag"].get<std::string>()});
        if (plain)
            answer.decrypted = nlohmann::json::parse(*plain, nullptr, false);
    }
    return answer;
}

} // namespace solvane::test
