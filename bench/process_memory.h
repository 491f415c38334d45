#pragma once

// What a benchmark child reports of its own memory, read from /proc (Linux).
#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace solvane::bench {

// A "Vm…:" figure of this process's status in KiB, or -1 when /proc cannot tell.
inline qint64 statusKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

// Resident set size of this process in KiB, or -1 when /proc cannot tell.
inline qint64 residentKb() {
    return statusKb("VmRSS:");
}

// The peak resident set size in KiB since the process started or since resetPeakResident().
inline qint64 peakResidentKb() {
    return statusKb("VmHWM:");
}

// Starts a new peak: the kernel sets the peak to the current resident size.
inline void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// With BENCH_SMAPS set, writes the 40 largest resident mappings (KiB, by file; anonymous memory as "[anon]")
// to the error output: where the memory goes.
inline void dumpLargestMappings() {
    if (!qEnvironmentVariableIsSet("BENCH_SMAPS"))
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    std::map<QByteArray, long long> residentByName;
    QByteArray current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':'))
            current = parts.size() >= 6 ? parts[5] : QByteArray("[anon]");
        else if (line.startsWith("Rss:"))
            residentByName[current] += parts.value(1).toLongLong();
    }
    std::vector<std::pair<long long, QByteArray>> largest;
    for (const auto& [name, kb] : residentByName)
        largest.emplace_back(kb, name);
    std::sort(largest.rbegin(), largest.rend());
    largest.resize(std::min<size_t>(largest.size(), 40));
    for (const auto& [kb, name] : largest)
        std::fprintf(stderr, "smaps %8lld %s\n", kb, name.constData());
}

} // namespace solvane::bench
