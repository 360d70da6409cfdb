#pragma once

// What both scene benchmark programs measure once their car is on screen, chosen
// by the environment (nothing set: the window just stays open):
//   TOVREN_EXIT_AFTER_FIRST_FRAME=1   end at the first frame shown with the car
//   TOVREN_BENCH_SPIN_SECONDS=S       count the frames of S seconds of turning, print
//                                     "frames N seconds T rss KiB" and end
//   TOVREN_BENCH_SOAK_SECONDS=S       turn for S seconds, print "rss A B" (KiB after
//                                     the first tenth and at the end) and end; the
//                                     program's `step` runs TOVREN_BENCH_STEPS times
//                                     spread over the run
//   TOVREN_BENCH_SMAPS=DIR            with the spin: where its memory lies, by mapping
//                                     (support/mappings.h)
#include "support/mappings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace benchscene {

inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Call once the car is in the scene; `step` is the program's state change (may be
// empty).
inline void measure(QQuickWindow* window, std::function<void(int)> step)
{
    if (qEnvironmentVariableIsSet("TOVREN_EXIT_AFTER_FIRST_FRAME")) {
        QObject::connect(window, &QQuickWindow::frameSwapped, [] { std::_Exit(0); });
        window->update();
        return;
    }
    if (const int seconds = qEnvironmentVariableIntValue("TOVREN_BENCH_SPIN_SECONDS"); seconds > 0) {
        // One second to settle, then count.
        QTimer::singleShot(1000, window, [window, seconds] {
            auto* frames = new int(0);
            auto* clock = new QElapsedTimer;
            clock->start();
            QObject::connect(window, &QQuickWindow::frameSwapped, [frames] { ++*frames; });
            QTimer::singleShot(seconds * 1000, window, [frames, clock] {
                benchmappings::writeMappings(QCoreApplication::applicationName());
                std::printf("frames %d seconds %.3f rss %ld\n", *frames, clock->nsecsElapsed() / 1e9, residentKiB());
                std::fflush(stdout);
                std::_Exit(0);
            });
        });
        return;
    }
    if (const int seconds = qEnvironmentVariableIntValue("TOVREN_BENCH_SOAK_SECONDS"); seconds > 0) {
        const int steps = qEnvironmentVariableIntValue("TOVREN_BENCH_STEPS");
        auto* early = new long(0);
        QTimer::singleShot(seconds * 100, window, [early] { *early = residentKiB(); });
        if (step && steps > 0) {
            auto* timer = new QTimer(window);
            auto* done = new int(0);
            timer->setInterval(seconds * 1000 / steps);
            QObject::connect(timer, &QTimer::timeout, [timer, done, steps, step] {
                step((*done)++);
                if (*done >= steps)
                    timer->stop();
            });
            timer->start();
        }
        QTimer::singleShot(seconds * 1000, window, [early] {
            std::printf("rss %ld %ld\n", *early, residentKiB());
            std::fflush(stdout);
            std::_Exit(0);
        });
    }
}

} // namespace benchscene
