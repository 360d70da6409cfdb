#pragma once

#include "core/notificationpermission.h"
#include "preferences/choices.h"
#include "scene3d/modelstore/modelstore.h"

#include <QString>

// The value texts of the settings page's rows and tiles. A text counts as set when it
// holds at least one character: it is not trimmed.
namespace SettingsRows {

// `value` × 100 rounded half away from zero, then "%" ("125%").
QString percentText(double value);

QString plateValue(const QString& plateNumber); // the plate, else "账号车牌"
QString carNameValue(const QString& customCarName); // the name, else "使用车辆车名"
QString pinValue(bool pinSaved); // "已保存" / "未保存"
QString backgroundValue(BgChoice choice); // the choice's title
QString amapValue(const QString& amapKey); // "已填写" / "未填写"
// "结果通知 开 / 系统 已允许" and the like.
QString notifyValue(bool notifyEnabled, NotificationPermission::Status status);
// The permission as the notification sheet and the row name it.
QString permissionText(NotificationPermission::Status status);
QString countValue(qsizetype count, const QString& unit); // "4 个"
// "已自定义" when either angle is not 0, else "默认角度".
QString poseValue(double yaw, double pitch);

// The model-cache row: "已下载", "下载中 46%", "下载失败", "未下载".
QString modelCacheValue(ModelStore::Phase phase, double progress);
// The model-cache sheet's longer form, with the expected size text.
QString modelPhaseText(ModelStore::Phase phase, double progress, const QString& message, const QString& sizeText);

// The light count after a tap on its tile: 3 → 4 → 5 → 1; anything stored beyond the
// range comes back into it (0 → 1, 7 → 3).
int nextLightCount(int lightCount);

} // namespace SettingsRows
