#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

// One run of a program to its end, as the benchmarks time it.
struct ProcessRun {
    double seconds = 0; // wall time from start to end
    long peakKiB = 0; // peak resident memory
    int exitCode = -1;
};

// Starts program with arguments in environment (its output dropped), waits for it to
// end, and answers its wall time, peak memory and exit code.
ProcessRun runTimed(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

double median(std::vector<double> values);
