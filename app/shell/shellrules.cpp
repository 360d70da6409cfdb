/*
 * Stateless answers for QML: titles come from ShellPage and the swipe test from Gestures, while
 * the pages that get the navigator are listed here.
 */
#include "shell/shellrules.h"

#include "shell/components/gestures.h"

#include "core/shellpage.h"

QString ShellRules::pageTitle(int page)
{
    return ShellPage::title(ShellPage::Page(page));
}

bool ShellRules::takesNavigator(int page)
{
    switch (ShellPage::Page(page)) {
    case ShellPage::Settings:
    case ShellPage::Trips:
    case ShellPage::Detail:
    case ShellPage::Profile:
    case ShellPage::Location:
        return true;
    default:
        return false;
    }
}

bool ShellRules::isBackSwipe(double startX, double dx, double dy)
{
    return Gestures::isBackSwipe(startX, dx, dy);
}
