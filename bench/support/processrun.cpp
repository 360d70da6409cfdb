/*
 * Runs a program to its end and reads what processes cost in time, CPU and memory, from the
 * kernel's usage records and from /proc. CPU figures are running totals, so a caller takes one
 * before and one after a stretch and subtracts. Two snapshots by mapping are compared in the same
 * way, after less before. The /proc readers that return a single number give -1 when their file
 * cannot be opened.
 */
#include "support/processrun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

ProcessRun runTimed(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Prepared before the fork: the child only sets, execs or exits.
    std::vector<QByteArray> variables;
    for (const QString& key : environment.keys())
        variables.push_back((key + QLatin1Char('=') + environment.value(key)).toLocal8Bit());
    std::vector<QByteArray> args{program.toLocal8Bit()};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    // These pointers reach into the byte arrays of args, which must neither grow nor change until
    // execve has run; envp depends on variables in the same way.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // Makes no PATH search, so program has to be a path. It returns only on failure, and _exit
        // then ends the child without running the exit handlers it inherited from the parent.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Blocks until the child ends and fills usage for that child alone, so earlier children do not
    // add to its CPU or peak memory.
    wait4(child, &status, 0, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // An exit code of 127 can mean that execve failed; -1 means the child was ended by a signal.
    return ProcessRun{clock.nsecsElapsed() / 1e9, usage.ru_maxrss, cpu, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values, not their mean: 1, 2, 3, 4 gives 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages: 25600 pages of 4096 bytes make 100 MB.
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports KiB here. The peak never falls, so memory freed earlier still counts.
    return usage.ru_maxrss / 1024.0;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or a parenthesis, so the
    // fields are counted from after the last one. Index 0 is then the process state, and 11 and 12
    // are the user and system ticks: 250 and 50 at 100 ticks a second give 3 s.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

long statusKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

void waitWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Timers and queued calls of this thread run meanwhile, so their handlers may change state
    // before this returns.
    loop.exec();
}

std::map<QString, long> residentKiBByMapping(qint64 pid)
{
    std::map<QString, long> kib;
    QFile file(pid > 0 ? QStringLiteral("/proc/%1/smaps").arg(pid) : QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly))
        return kib;
    QString name;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Rss:")) {
            // Belongs to the header line read last; mappings of the same name add up.
            kib[name] += line.mid(4).trimmed().split(' ').value(0).toLong();
            continue;
        }
        // A mapping's first line: "start-end perms offset dev inode [path]".
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || !fields[0].contains('-') || fields[0].endsWith(':'))
            continue;
        if (fields.size() >= 6)
            name = QString::fromLocal8Bit(fields.mid(5).join(' '));
        else // anonymous: told apart by where they start, so that a new one shows as new
            name = QStringLiteral("anonymous at ") + QString::fromLatin1(fields[0].split('-').value(0));
    }
    return kib;
}

QStringList mappingChanges(const std::map<QString, long>& before, const std::map<QString, long>& after, long minKiB)
{
    std::map<QString, long> change;
    for (const auto& [name, kib] : after)
        change[name] += kib;
    // A mapping that is gone by the second snapshot ends up negative: 300 before and none after
    // gives -300.
    for (const auto& [name, kib] : before)
        change[name] -= kib;
    std::vector<std::pair<long, QString>> shown;
    long anonymousNew = 0;
    int anonymousNewCount = 0;
    for (const auto& [name, kib] : change) {
        if (name.startsWith(QStringLiteral("anonymous at ")) && !before.count(name)) {
            anonymousNew += kib;
            ++anonymousNewCount;
        }
        // The threshold applies to the size of the change in either direction, and only to the
        // listing: the total and the anonymous sum still include smaller changes.
        if (std::abs(kib) >= minKiB)
            shown.emplace_back(kib, name);
    }
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
    QStringList lines;
    long total = 0;
    for (const auto& [name, kib] : change)
        total += kib;
    lines << QStringLiteral("%1 KiB  in all").arg(total, 0, 10).prepend(total >= 0 ? QStringLiteral("+") : QString());
    lines << QStringLiteral("%1 KiB  in %2 anonymous mappings made meanwhile").arg(anonymousNew).arg(anonymousNewCount);
    for (const auto& [kib, name] : shown)
        lines << QStringLiteral("%1%2 KiB  %3").arg(kib >= 0 ? QStringLiteral("+") : QString()).arg(kib).arg(name);
    return lines;
}
