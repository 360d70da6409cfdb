/*
 * Forwards the shell's page enumerators as plain ints, so a renumbering of ShellPage reaches the
 * pages without a change here.
 */
#include "pages/common/pagetargets.h"

#include "shell/shellpage.h"

int PageTargets::detail()
{
    return ShellPage::Detail;
}

int PageTargets::ac()
{
    return ShellPage::Ac;
}

int PageTargets::location()
{
    return ShellPage::Location;
}

int PageTargets::settings()
{
    return ShellPage::Settings;
}

int PageTargets::trips()
{
    return ShellPage::Trips;
}
