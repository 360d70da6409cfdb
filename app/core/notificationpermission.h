#pragma once

#include <QObject>
#include <QQmlEngine>

// Whether the app may post notifications. The desktop has no permission dialog: the
// app counts as never asked until its first request, which it records in the
// settings; once asked it is allowed while the session's notification service
// answers. QML reaches it as the singleton `NotificationPermission` of Tovren.Core.
class NotificationPermission : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // A fixed type: a value read from elsewhere may lie outside the three.
    enum Status : int { NotDetermined, Authorized, Denied };
    Q_ENUM(Status)

    static Status status();
    // The request when the app was never asked: records the asking; the answer is
    // not used.
    Q_INVOKABLE static void requestIfUndetermined();
    // Whether the session bus has a notification service.
    static bool serviceAvailable();
};
