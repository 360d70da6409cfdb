/*
 * Loads the app's window and switches its pages by calling functions by name; a missing item or
 * function gives false.
 */
#include "support/appwindow.h"

#include <QQuickItem>

BenchAppWindow::BenchAppWindow()
{
    ViewHarness::prepareProcess(QStringLiteral("bench"));
    m_view.load();
}

bool BenchAppWindow::go(int page) const
{
    QQuickItem* layer = item(QStringLiteral("pageLayer"));
    return layer && QMetaObject::invokeMethod(layer->parentItem(), "go", Q_ARG(int, page));
}

bool BenchAppWindow::back() const
{
    // Searched through the QObject tree below the layer's parent, since item() returns only items.
    QQuickItem* layer = item(QStringLiteral("pageLayer"));
    QObject* navigator = layer ? layer->parentItem()->findChild<QObject*>(QStringLiteral("navigator")) : nullptr;
    return navigator && QMetaObject::invokeMethod(navigator, "back");
}
