/*
 * Drives the settings page by object name through a ViewHarness. Lookups go from the page or the
 * sheet down to a named item and are repeated on each call, so no pointer is kept between steps.
 * Taps scroll their target into view first. A failed check returns from the helper alone, so the
 * calling test runs on.
 */
#include "settingsdriver.h"

#include <QTest>

namespace settingsdriver {

void openFromTheGear(ViewHarness& view)
{
    view.click(QStringLiteral("settingsButton"));
    QTRY_COMPARE(view.item(QStringLiteral("pageContainer"))->property("opacity").toDouble(), 1.0);
    QTRY_VERIFY(page(view) && page(view)->property("loaded").toBool());
}

QObject* page(const ViewHarness& view)
{
    return view.object(QStringLiteral("settingsPage"));
}

QObject* sheets(const ViewHarness& view, const char* family)
{
    QObject* settings = page(view);
    // Null without a page, and also when the page has no such property.
    return settings ? settings->property(family).value<QObject*>() : nullptr;
}

QString rowValue(const ViewHarness& view, const QString& name)
{
    return view.item(name)->property("value").toString();
}

void clickRow(ViewHarness& view, const QString& name)
{
    QQuickItem* scroll = view.item(QStringLiteral("settingsScroll"));
    QQuickItem* row = view.item(name);
    QVERIFY2(row, qPrintable(name));
    // Adding contentY cancels the current scroll, giving the row's place in the content.
    const double top = row->mapToItem(scroll, QPointF(0, 0)).y() + scroll->property("contentY").toDouble();
    const double most = qMax(0.0, scroll->property("contentHeight").toDouble() - scroll->height());
    // Leaves the row 300 below the top where the range allows: top 900 with most 800 scrolls to
    // 600, top 200 to 0.
    scroll->setProperty("contentY", qBound(0.0, top - 300, most));
    view.click(name);
}

QQuickItem* sheet(const ViewHarness& view)
{
    return view.item(QStringLiteral("settingsSheet"));
}

void waitSheetStill(ViewHarness& view)
{
    // Found afresh each time: a page just replaced may still be going, with its sheet.
    const auto panelY = [&view] {
        QQuickItem* panel = inSheet(view, QStringLiteral("sheetPanel"));
        return panel ? panel->y() : -1.0;
    };
    // Comes first because a missing panel reads a constant -1, which would look still.
    QTRY_VERIFY(sheet(view) && sheet(view)->isVisible());
    view.waitStill(panelY);
}

QQuickItem* inSheet(const ViewHarness& view, const QString& name)
{
    return ViewHarness::itemInside(sheet(view), name);
}

void tapInSheet(ViewHarness& view, const QString& name)
{
    QQuickItem* target = inSheet(view, name);
    QVERIFY2(target, qPrintable(name));
    QQuickItem* scroll = inSheet(view, QStringLiteral("sheetScroll"));
    // Items outside the scroll area are tapped where they stand.
    if (scroll && scroll->isAncestorOf(target)) {
        const double top = target->mapToItem(scroll, QPointF(0, 0)).y() + scroll->property("contentY").toDouble();
        const double most = qMax(0.0, scroll->property("contentHeight").toDouble() - scroll->height());
        scroll->setProperty("contentY", qBound(0.0, top - scroll->height() / 2, most));
    }
    const auto centre = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
    // The centre is computed anew at each poll and for the tap, so a moving target is followed.
    QTRY_VERIFY2(target->isVisible() && QRectF(0, 0, 390, 844).contains(centre()), qPrintable(name));
    view.tapAt(centre());
}

} // namespace settingsdriver
