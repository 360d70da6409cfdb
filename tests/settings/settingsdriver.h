#pragma once

#include "viewtest/viewharness.h"

#include <QObject>
#include <QQuickItem>
#include <QString>

// Driving the settings page in the app's window: reaching it, its rows and its sheet.
// Failures are reported to the running test like any QVERIFY.
namespace settingsdriver {

// From the signed-in home page through the gear, until the page has loaded what it
// reads when shown.
void openFromTheGear(ViewHarness& view);
QObject* page(const ViewHarness& view);
// One of the page's families of sheets ("credentials", "widgetLists"...).
QObject* sheets(const ViewHarness& view, const char* family);
QString rowValue(const ViewHarness& view, const QString& name);
// A row of the page, scrolled into view first, and a tap on it.
void clickRow(ViewHarness& view, const QString& name);

QQuickItem* sheet(const ViewHarness& view);
// Until the sheet shows and stands still.
void waitSheetStill(ViewHarness& view);
// An item of the open sheet (made by its loader or repeaters), and a tap on it, scrolled
// into the sheet's view first.
QQuickItem* inSheet(const ViewHarness& view, const QString& name);
void tapInSheet(ViewHarness& view, const QString& name);

} // namespace settingsdriver
