/*
 * Reads the process's memory figures from /proc/self/status and resets the kernel's peak through
 * /proc/self/clear_refs.
 */
#include "support/processmemory.h"

#include <QByteArray>
#include <QFile>

namespace {

qint64 statusBytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel reports kB: "VmRSS:     2048 kB" is cut after the field name, trimmed, split
        // at the space and returned as 2097152.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

namespace ProcessMemory {

qint64 resident()
{
    return statusBytes("VmRSS:");
}

qint64 peak()
{
    return statusBytes("VmHWM:");
}

bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace ProcessMemory
