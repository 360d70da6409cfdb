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
    // Whether a page is given the shell's navigator: the settings, trips, detail and
    // profile pages open sheets over themselves on it; the location page stops its work
    // once the navigator shows another page.
    Q_INVOKABLE static bool takesNavigator(int page);
    // Whether a drag is the back swipe: it starts within 28 points of the left edge
    // and moves more than 70 points right while drifting less than 60 points up or
    // down. The shell then closes the navigator's top entry (ShellNavigator::back():
    // what lies open over the page first, else the page), where there is one above home.
    Q_INVOKABLE static bool isBackSwipe(double startX, double dx, double dy);
};
