// The intents' command line alone: the same code as "TovrenCar intent ...", in a
// program that links only the intents and the cloud client.
#include "intents/intentcommand.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return runIntentCommand(parseIntentCommand(QCoreApplication::arguments().mid(1)));
}
