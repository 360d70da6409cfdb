/*
 * Maps each sheet kind to its raw name and title through one constant table indexed by the kind's
 * number. Both lookups by kind check the range first, since a number from QML would otherwise
 * index past the table; the reverse lookup scans the raw names.
 */
#include "settings/sheetkind.h"

#include <array>

namespace {

// Rows match kinds by position alone, so a new kind needs its row at the same place as its
// enumerator.
struct KindText {
    const char* raw;
    const char* title;
};

// In the order of SheetKind::Kind.
constexpr std::array<KindText, SheetKind::count> kKinds{{
    {"modelScale", "模型大小"},
    {"paint", "车身颜色"},
    {"interior", "内饰颜色"},
    {"ambient", "氛围灯颜色"},
    {"rim", "轮毂颜色"},
    {"plate", "车牌号码"},
    {"pin", "车控密码"},
    {"background", "App 背景色"},
    {"amap", "高德地图"},
    {"notify", "通知"},
    {"carName", "自定义车名"},
    {"shortcuts", "快捷指令"},
    {"widgetButtons", "小组件按钮"},
    {"widgetData", "组件数据"},
    {"carPose", "车模姿态"},
    {"modelCache", "模型缓存"},
    {"license", "素材授权"},
}};

bool isKind(int kind)
{
    return kind >= 0 && kind < SheetKind::count;
}

} // namespace

QString SheetKind::rawValue(Kind kind)
{
    return isKind(kind) ? QString::fromLatin1(kKinds[kind].raw) : QString();
}

std::optional<SheetKind::Kind> SheetKind::fromRawValue(QStringView text)
{
    // The comparison is case-sensitive, so "Paint" finds nothing while "paint" gives kind 1.
    for (int i = 0; i < count; ++i)
        if (text == QLatin1String(kKinds[i].raw))
            return static_cast<Kind>(i);
    return std::nullopt;
}

QString SheetKind::title(Kind kind)
{
    return isKind(kind) ? QString::fromUtf8(kKinds[kind].title) : QString();
}
