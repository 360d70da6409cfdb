#pragma once

#include "instance/singleinstance.h"

#include <QObject>
#include <QStringList>

// One widget program per user session, apart from the app's own: the first start owns
// "com.kavo5512.tovrencar.widgets" (or $TOVREN_WIDGETS_INSTANCE_NAME, for tests) on the
// session bus; a later start hands its arguments to it and ends.
class WidgetsInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavo5512.tovrencar.widgets.Instance")

public:
    explicit WidgetsInstance(QObject* parent = nullptr);

    // Claims the name, or hands `arguments` (without the program's name) to the
    // process that holds it.
    SingleInstance::Role claim(const QStringList& arguments);

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Open(const QStringList& arguments);

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    SingleInstance m_instance;
};
