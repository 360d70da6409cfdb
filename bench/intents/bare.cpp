// The yardstick of an intent run: a bare Qt program with nothing of the app, which
// starts its application object, turns its event loop once, prints one line and ends,
// as a command-line run of the app's program does around its work.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] {
        std::puts("已完成");
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
