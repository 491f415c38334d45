#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace solvane::envelope_crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray sha256(const QByteArray& data);
// `count` bytes from the operating system's secure generator.
QByteArray secureRandomBytes(int count);
} // namespace solvane::envelope_crypto
