#pragma once

// Where a process's resident memory lies, by mapping: with TOVREN_BENCH_SMAPS=DIR set,
// writeMappings(NAME) writes DIR/NAME-<pid>.txt, one line per mapped file (or kind of
// anonymous memory) with its resident KiB, the largest first, and the total. Nothing is
// written without it. Header only, so that every benchmark program can call it.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace benchmappings {

inline void writeMappings(const QString& name)
{
    const QString folder = qEnvironmentVariable("TOVREN_BENCH_SMAPS");
    if (folder.isEmpty())
        return;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    QHash<QByteArray, long> resident;
    QByteArray current;
    long total = 0;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.isEmpty() || words.first().isEmpty())
            continue;
        // A mapping's first line: "start-end perms offset dev inode [path]".
        if (words.first().contains('-') && words.size() >= 5) {
            current = words.size() >= 6 ? words.mid(5).join(' ') : QByteArrayLiteral("[anonymous]");
            // The allocator's arenas of other threads start on 64 MiB boundaries.
            if (current == "[anonymous]" && words.first().split('-').first().toULongLong(nullptr, 16) % (64ULL << 20) == 0)
                current = "[anonymous, 64 MiB aligned: thread arenas]";
            // One line per kind of mapping: threads' stacks and the allocator's arenas
            // are anonymous; files keep their names.
            if (current.startsWith("[stack:"))
                current = "[stack]";
            continue;
        }
        if (words.first() == "Rss:" && words.size() >= 2) {
            const long kib = words.at(1).toLong();
            resident[current] += kib;
            total += kib;
        }
    }
    std::vector<std::pair<long, QByteArray>> rows;
    for (auto it = resident.cbegin(); it != resident.cend(); ++it)
        if (it.value() > 0)
            rows.emplace_back(it.value(), it.key());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QDir().mkpath(folder);
    QFile out(QStringLiteral("%1/%2-%3.txt").arg(folder, name).arg(QCoreApplication::applicationPid()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(QByteArray::number(total) + " total\n");
    for (const auto& [kib, mapping] : rows)
        out.write(QByteArray::number(kib) + ' ' + mapping + '\n');
}

} // namespace benchmappings
