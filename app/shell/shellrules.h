#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The shell's rules, for QML (singleton `ShellRules`).
class ShellRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    Q_INVOKABLE static QString pageTitle(int page);
    // Whether a page opens sheets over itself on the shell's navigator, and so is given
    // it: the settings, trips, detail and profile pages.
    Q_INVOKABLE static bool opensOverItself(int page);
    // Whether a drag is the back swipe: it starts within 28 points of the left edge
    // and moves more than 70 points right while drifting less than 60 points up or
    // down. The shell then goes back one page, where there is one to go back to.
    Q_INVOKABLE static bool isBackSwipe(double startX, double dx, double dy);
};
