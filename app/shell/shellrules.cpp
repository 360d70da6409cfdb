#include "shell/shellrules.h"

#include "core/shellpage.h"

#include <cmath>

QString ShellRules::pageTitle(int page)
{
    return ShellPage::title(ShellPage::Page(page));
}

bool ShellRules::isBackSwipe(double startX, double dx, double dy)
{
    return startX < 28 && dx > 70 && std::abs(dy) < 60;
}
