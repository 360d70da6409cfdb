#pragma once

#include <QString>

class QQmlEngine;

// What the widget benchmarks' in-process harnesses share: their command line, MODE
// [COUNT], and an engine set up as the widget program's (the app's font, the project's
// QML modules). Call after the QGuiApplication exists.
struct HarnessArguments {
    QString mode;
    int count = 0; // the fallback unless a positive count is given
};

HarnessArguments harnessArguments(int fallbackCount);
void prepareHarness(QQmlEngine& engine);
