#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The pages of the signed-in shell: the home page underneath, seven sub-pages over it
// (`ShellPage` in Tovren.Core, so that the pages below the shell can name them).
namespace ShellPage {
Q_NAMESPACE
QML_ELEMENT

// A fixed underlying type: QML hands pages over as plain numbers, which may be no page.
enum Page : int { Home, Detail, Ac, Location, Security, Profile, Settings, Trips };
Q_ENUM_NS(Page)

// The sub-page header's title; empty for the home page, which has none.
QString title(Page page);

} // namespace ShellPage
