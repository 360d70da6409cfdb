#include "shell/shellrules.h"

#include "shell/components/gestures.h"

#include "core/shellpage.h"

QString ShellRules::pageTitle(int page)
{
    return ShellPage::title(ShellPage::Page(page));
}

bool ShellRules::isBackSwipe(double startX, double dx, double dy)
{
    return Gestures::isBackSwipe(startX, dx, dy);
}
