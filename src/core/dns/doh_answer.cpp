/*
 * Reads the A records out of a DoH JSON body and checks IPv4 text strictly. A body that is not a
 * JSON object throws, while an absent answer list or an unusable record just yields fewer
 * addresses, down to an empty list.
 */
#include "dns/doh_answer.h"

#include "infra/log.h"
#include "utils/peer_json.h"

namespace solvane {

bool isDottedIpv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // The limit of three characters also keeps toInt() below far from overflow. "08" is
        // refused, a lone "0" passes.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0')))
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QStringList dohAnswerAddresses(const QByteArray& body) {
    const auto json = parsePeerJson(body);
    if (json.is_discarded() || !json.is_object())
        throw MalformedDohAnswer("DoH answer is not a JSON object");
    QStringList result;
    const auto answer = json.find("Answer");
    if (answer == json.end() || !answer->is_array())
        return result;
    for (const auto& record : *answer) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        const auto data = record.find("data");
        if (type == record.end() || *type != 1 || data == record.end() || data->is_null())
            continue;
        // get<std::string>() would throw on a number or an object, so such data becomes an empty
        // text, which fails the address check and is logged.
        const QString address =
            data->is_string() ? QString::fromStdString(data->get<std::string>()) : QString();
        if (isDottedIpv4(address))
            result.append(address);
        else
            log(QStringLiteral("PublicDNS"),
                QStringLiteral("DoH A record ignored: its data is not an IPv4 address"));
    }
    return result;
}

} // namespace solvane
