/*
 * Gives each sub-page its header title through a plain switch.
 */
#include "core/shellpage.h"

QString ShellPage::title(Page page)
{
    switch (page) {
    case ShellPage::Home:
        break;
    case ShellPage::Detail:
        return QStringLiteral("车辆详情");
    case ShellPage::Ac:
        return QStringLiteral("空调");
    case ShellPage::Location:
        return QStringLiteral("车辆位置");
    case ShellPage::Security:
        return QStringLiteral("安全性");
    case ShellPage::Profile:
        return QStringLiteral("我的");
    case ShellPage::Settings:
        return QStringLiteral("设置");
    case ShellPage::Trips:
        return QStringLiteral("行程记录");
    }
    // Home breaks out to here, and a number from QML that is no page matches no case, so both get
    // an empty title.
    return {};
}
