#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// One run of a program to its end, as the benchmarks time it.
struct ProcessRun {
    double seconds = 0; // wall time from start to end
    long peakKiB = 0; // peak resident memory
    double cpuSeconds = 0; // CPU time, user and system, every thread
    int exitCode = -1;
};

// Starts program with arguments in environment (its output dropped), waits for it to
// end, and answers its wall time, peak memory, CPU time and exit code.
ProcessRun runTimed(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

// The middle value (the upper of the two middle ones); 0 for none.
double median(std::vector<double> values);

// Runs this thread's event loop for ms.
void waitWithEvents(int ms);

// This process's CPU time (every thread), its resident memory now and its peak.
double cpuSeconds();
double residentMegabytes();
double peakResidentMegabytes();

// The same of another running process, read from /proc: its CPU time (user and system,
// every thread) and a memory line of its status in KiB (field such as "VmHWM:"); -1 when
// it cannot be read.
double cpuSeconds(qint64 pid);
long statusKiB(qint64 pid, const char* field);

// Resident KiB of a process (0 for this one) by mapping, read from /proc/PID/smaps: the
// mapped file's path, or the kernel's name ("[heap]", "[stack]"), or "anonymous"; mappings
// of one name added together.
std::map<QString, long> residentKiBByMapping(qint64 pid = 0);

// The names whose resident memory grew or shrank by at least minKiB from `before` to
// `after`, largest change first, one line each ("+1234 KiB  name").
QStringList mappingChanges(const std::map<QString, long>& before, const std::map<QString, long>& after,
                           long minKiB = 256);
