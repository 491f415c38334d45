/*
 * Encodes bytes through OpenSSL but decodes with its own strict decoder. Decoding looks each
 * character up in a table built at compile time, then handles whole groups of four in a loop and a
 * padded last group separately. A wrong length, a character outside the alphabet or leftover bits
 * gives no result, so two different texts never decode to the same bytes.
 */
#include "common/base64.h"

#include <openssl/evp.h>

#include <array>

namespace solvane::protocol {
namespace {

constexpr unsigned char kInvalid = 0xff;

constexpr std::array<unsigned char, 256> decodeTable() {
    std::array<unsigned char, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr auto kDecode = decodeTable();

} // namespace

std::string base64Encode(std::string_view bytes) {
    // The size rounds up to whole groups: 4 bytes give 8 characters. EVP_EncodeBlock also writes a
    // closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out(text.size() / 4 * 3 - padding, '\0');
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    const auto* source = reinterpret_cast<const unsigned char*>(text.data());
    // A padded group stays out of the loop, where '=' would look up as kInvalid and fail. Eight
    // characters ending in one '=' make 1 full group and 5 output bytes.
    const std::size_t fullGroups = text.size() / 4 - (padding > 0 ? 1 : 0);
    for (std::size_t g = 0; g < fullGroups; ++g, source += 4, target += 3) {
        const unsigned a = kDecode[source[0]], b = kDecode[source[1]], c = kDecode[source[2]],
                       d = kDecode[source[3]];
        if ((a | b | c | d) > 63) // every valid symbol is below 64, kInvalid is not
            return std::nullopt;
        const unsigned group = a << 18 | b << 12 | c << 6 | d;
        target[0] = static_cast<unsigned char>(group >> 16);
        target[1] = static_cast<unsigned char>(group >> 8);
        target[2] = static_cast<unsigned char>(group);
    }
    if (padding == 0)
        return out;
    // The last group holds one or two bytes; its unused low bits must be zero (canonical form), and '='
    // appears nowhere else.
    const unsigned a = kDecode[source[0]], b = kDecode[source[1]];
    // With two '=' the third character is padding, so it counts as 0 instead of being looked up
    // and rejected.
    const unsigned c = padding == 1 ? kDecode[source[2]] : 0;
    if ((a | b | c) > 63)
        return std::nullopt;
    if (padding == 2) {
        if ((b & 0x0f) != 0)
            return std::nullopt;
        target[0] = static_cast<unsigned char>(a << 2 | b >> 4);
    } else {
        if ((c & 0x03) != 0)
            return std::nullopt;
        // "QUI=" has the values 16, 20 and 8, which give the bytes 65 and 66, "AB".
        target[0] = static_cast<unsigned char>(a << 2 | b >> 4);
        target[1] = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
    }
    return out;
}

} // namespace solvane::protocol
