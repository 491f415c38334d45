#pragma once

#include <QByteArray>
#include <QStringList>

#include <stdexcept>

namespace solvane {

// A DNS-over-HTTPS answer that is not a JSON object.
class MalformedDohAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The addresses of the A records of a DoH JSON answer ({"Answer":[{"type":1,"data":"a.b.c.d"},…]}), in
// order. A record whose data is not a dotted IPv4 address is skipped with a log line. Throws
// MalformedDohAnswer("DoH answer is not a JSON object") when the body is not a JSON object.
QStringList dohAnswerAddresses(const QByteArray& body);

// Four decimal numbers 0-255 without leading zeros, joined by dots.
bool isDottedIpv4(const QString& text);

} // namespace solvane
