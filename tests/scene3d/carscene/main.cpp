#include "carscenefixture.h"

#include <QGuiApplication>
#include <QTest>

#include <memory>

std::unique_ptr<QObject> makeCarRulesTest();
std::unique_ptr<QObject> makeCarSceneTest();

int main(int argc, char** argv)
{
    // Scene objects are made but never drawn: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int failures = 0;
    for (const auto& test : {makeCarRulesTest(), makeCarSceneTest()})
        failures += QTest::qExec(test.get(), argc, argv);
    standin::release();
    return failures;
}
