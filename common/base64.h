#pragma once

// Standard Base64 (RFC 4648 alphabet with padding), as the account-service envelope and pins use it.

#include <optional>
#include <string>
#include <string_view>

namespace solvane::protocol {

std::string base64Encode(std::string_view bytes);
// The decoded bytes, or none when `text` is not canonical padded standard Base64.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace solvane::protocol
