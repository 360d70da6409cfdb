#pragma once

#include <QObject>
#include <QQmlEngine>

// The shell's pages that these pages switch to, as the numbers the shell's `go`
// takes (singleton `PageTargets`). The pages sit below the shell and do not import it.
class PageTargets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int detail READ detail CONSTANT)
    Q_PROPERTY(int ac READ ac CONSTANT)
    Q_PROPERTY(int location READ location CONSTANT)
    Q_PROPERTY(int settings READ settings CONSTANT)
    Q_PROPERTY(int trips READ trips CONSTANT)

public:
    static int detail();
    static int ac();
    static int location();
    static int settings();
    static int trips();
};
