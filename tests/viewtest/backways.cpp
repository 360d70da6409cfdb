/*
 * Turns the ways back into names and performs a named one on the harness window; the texts built
 * in ways() must match those goBack() parses.
 */
#include "viewtest/backways.h"

#include <QTest>

namespace backways {

QStringList ways(const QList<int>& swipeHeights)
{
    QStringList list{QStringLiteral("Escape"), QStringLiteral("Alt+Left")};
    for (int y : swipeHeights)
        list << QStringLiteral("swipe at %1").arg(y);
    return list;
}

void activate(ViewHarness& view)
{
    QQuickWindow* window = view.window();
    QVERIFY(window);
    window->requestActivate();
    // Bounded generously: a loaded machine maps and focuses a new window late.
    QVERIFY(QTest::qWaitForWindowActive(window, 30000));
}

void goBack(ViewHarness& view, const QString& way)
{
    QQuickWindow* window = view.window();
    QVERIFY(window);
    if (way.startsWith(QLatin1String("swipe at "))) {
        // The prefix is nine characters long: "swipe at 300" leaves "300", so y is 300.
        const int y = way.mid(9).toInt();
        // Moves 120 right and 20 down, starting 10 from the left edge.
        view.drag(QPoint(10, y), QPoint(130, y + 20));
        return;
    }
    activate(view);
    if (way == u"Escape")
        QTest::keyClick(window, Qt::Key_Escape);
    else if (way == u"Alt+Left")
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    else
        QFAIL(qPrintable(QStringLiteral("no way back named ") + way));
}

} // namespace backways
