#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// Texts the shared components show (singleton `Format`).
class Format : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The last-online line of a status time "yyyy-MM-dd HH:mm:ss" (local time):
    // "最后上线 M月d日 HH:mm"; "最后上线 暂无数据" for an empty or missing ("-") value; any
    // other text as it is after "最后上线 ".
    Q_INVOKABLE static QString lastOnlineText(const QString& dataTime);
};
