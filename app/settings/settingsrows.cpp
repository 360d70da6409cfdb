/*
 * Turns stored settings, permission states and download phases into the short texts the settings
 * page shows. The functions keep no state, so they can be called in any order. percentText() does
 * the rounding for both model-cache texts, and permissionText() supplies the second half of
 * notifyValue(). The switches leave one case to the return after them, which also catches a value
 * outside the enum.
 */
#include "settings/settingsrows.h"

#include "appearance/appearance.h"

#include <cmath>

namespace {

// p × 100 rounded half away from zero. The product is first brought to a millionth,
// so that a progress such as 0.995, which a double holds a hair below, still reads 100.
long long percentOf(double value)
{
    // For example, 1.005 × 100 is 100.49999999999999 in doubles; brought to a millionth it is
    // 100.5, which rounds to 101 instead of 100.
    const double hundredths = std::round(value * 100.0 * 1e6) / 1e6;
    return std::llround(hundredths);
}

} // namespace

QString SettingsRows::percentText(double value)
{
    return QString::number(percentOf(value)) + QLatin1Char('%');
}

QString SettingsRows::plateValue(const QString& plateNumber)
{
    return plateNumber.isEmpty() ? QStringLiteral("账号车牌") : plateNumber;
}

QString SettingsRows::carNameValue(const QString& customCarName)
{
    return customCarName.isEmpty() ? QStringLiteral("使用车辆车名") : customCarName;
}

QString SettingsRows::pinValue(bool pinSaved)
{
    return pinSaved ? QStringLiteral("已保存") : QStringLiteral("未保存");
}

QString SettingsRows::backgroundValue(BgChoice choice)
{
    return title(choice);
}

QString SettingsRows::amapValue(const QString& amapKey)
{
    return amapKey.isEmpty() ? QStringLiteral("未填写") : QStringLiteral("已填写");
}

QString SettingsRows::permissionText(NotificationPermission::Status status)
{
    switch (status) {
    case NotificationPermission::Authorized:
        return QStringLiteral("已允许");
    case NotificationPermission::Denied:
        return QStringLiteral("未允许");
    case NotificationPermission::NotDetermined:
        break;
    }
    return QStringLiteral("未询问");
}

QString SettingsRows::notifyValue(bool notifyEnabled, NotificationPermission::Status status)
{
    // The app's own switch and the system's permission vary independently, so both are named: on
    // but denied gives "结果通知 开 / 系统 未允许".
    return (notifyEnabled ? QStringLiteral("结果通知 开") : QStringLiteral("结果通知 关")) + QStringLiteral(" / 系统 ")
        + permissionText(status);
}

QString SettingsRows::countValue(qsizetype count, const QString& unit)
{
    return QString::number(count) + QLatin1Char(' ') + unit;
}

QString SettingsRows::poseValue(double yaw, double pitch)
{
    // The comparison is exact, so a yaw of 0.1 already counts as custom. A reset pose reads as
    // default because exactly 0 is stored for it.
    return yaw != 0 || pitch != 0 ? QStringLiteral("已自定义") : QStringLiteral("默认角度");
}

QString SettingsRows::modelCacheValue(ModelStore::Phase phase, double progress)
{
    switch (phase) {
    case ModelStore::Phase::Ready:
        return QStringLiteral("已下载");
    case ModelStore::Phase::Downloading:
        return QStringLiteral("下载中 ") + percentText(progress);
    case ModelStore::Phase::Failed:
        return QStringLiteral("下载失败");
    case ModelStore::Phase::Missing:
        break;
    }
    return QStringLiteral("未下载");
}

QString SettingsRows::modelPhaseText(ModelStore::Phase phase, double progress, const QString& message,
                                     const QString& sizeText)
{
    // `progress` matters only while downloading, `message` only after a failure, and `sizeText`
    // only when ready or missing.
    switch (phase) {
    case ModelStore::Phase::Ready:
        return QStringLiteral("已下载 · ") + sizeText;
    case ModelStore::Phase::Downloading:
        return QStringLiteral("下载中 ") + percentText(progress);
    case ModelStore::Phase::Failed:
        return QStringLiteral("下载失败：") + message;
    case ModelStore::Phase::Missing:
        break;
    }
    return QStringLiteral("未下载（约 ") + sizeText + QStringLiteral("）");
}

int SettingsRows::nextLightCount(int lightCount)
{
    // Taking the remainder before adding 1 keeps counts from 0 up within 1 to 5: 5 gives 0 + 1 =
    // 1.
    return lightCount % 5 + 1;
}
