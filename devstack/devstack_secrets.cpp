/*
 * Keeps one set of generated keys stable across runs. loadOrCreate returns the set stored in the
 * state folder when it passes the checks, and otherwise draws a new one and stores it before
 * returning it. The two text secrets come from the random helper here, while the bind key pair is
 * rebuilt from its stored seed.
 */
#include "devstack/devstack_secrets.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace solvane::devstack {
namespace fs = std::filesystem;

// A byte from 0 to 247 maps to its remainder by 62, so 70 gives index 8, 'I'. Bytes from 248 up
// are drawn again, since they would favour the first eight letters.
std::string randomAlphanumeric(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < length) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1)
            throw std::runtime_error("random generator failed");
        if (b < 62 * 4) // rejection sampling keeps the draw uniform
            out += kAlphabet[b % 62];
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("random generator failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : raw) {
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
    return out;
}

// The text goes to a temp file beside the target, is synced and then renamed over it, so a reader
// finds the old content or the new, not a part. If a write fails, the old file stays.
void writePrivateFile(const fs::path& path, const std::string& text) {
    const fs::path temp = path.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path.string());
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    fs::rename(temp, path);
}

DevstackSecrets DevstackSecrets::loadOrCreate(const fs::path& stateDir) {
    const fs::path file = stateDir / "secrets.json";
    if (fs::exists(file)) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        // With exceptions off, broken JSON gives a discarded value that is_object rejects, so a
        // damaged file leads to new keys.
        const auto json = nlohmann::json::parse(text.str(), nullptr, false);
        const auto bindKeys =
            json.is_object() ? protocol::bindKeyPairOfSeed(json.value("bind_key_seed", "")) : std::nullopt;
        // One missing or wrong-sized value rejects the whole set, and the new keys overwrite the
        // file.
        if (json.is_object() && json.value("signing_key", "").size() == 15 &&
            json.value("aes_key_seed", "").size() == 10 && bindKeys)
            return {json["signing_key"].get<std::string>(), json["aes_key_seed"].get<std::string>(),
                    *bindKeys};
    }
    DevstackSecrets secrets{randomAlphanumeric(15), randomAlphanumeric(10), protocol::generateBindKeyPair()};
    writePrivateFile(file, nlohmann::json{{"signing_key", secrets.signingKey},
                                          {"aes_key_seed", secrets.aesKeySeed},
                                          {"bind_key_seed", secrets.bindKeys.seedBase64}}
                               .dump(2));
    return secrets;
}

} // namespace solvane::devstack
