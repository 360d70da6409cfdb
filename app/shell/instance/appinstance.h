#pragma once

#include "instance/singleinstance.h"

#include <QObject>
#include <QString>

// One running app per user session. The first start owns a name on the D-Bus session
// bus; a later start hands what it was given (the link's raw text, or nothing) to the
// running one, which raises its window, and ends.
class AppInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kavo5512.tovrencar.Instance")

public:
    // First: the app runs here; Handed: another process runs it and took the link;
    // Alone: the app runs here without links from later starts; Unanswered: the
    // running app did not answer, this start ends.
    using Role = SingleInstance::Role;

    explicit AppInstance(QObject* parent = nullptr);
    ~AppInstance() override;

    // "com.kavo5512.tovrencar", or $TOVREN_INSTANCE_NAME (tests run side by side).
    static QString serviceName();

    // Claims the name; when another process holds it, hands `link` to it, waiting at
    // most 5 s for its answer. A link given to the first process is held until the
    // shell takes it.
    Role claim(const QString& link);

    // The link held since the start, taken once; empty when there is none.
    Q_INVOKABLE QString takePendingLink();
    // Forgets a held link: signed out, links do nothing.
    Q_INVOKABLE void dropPendingLink();

public slots:
    // The app is ending (its window closed): a later start runs as the app of its own,
    // even while this process still takes seconds to end. Not offered over the bus.
    void release();
    // Called over the bus by a later start. Raises the window; passes on only
    // "tovrencar:" links (the scheme in any case), as the command line takes them.
    Q_SCRIPTABLE void Open(const QString& link);

signals:
    // A later start's link, as typed (never empty).
    void linkReceived(const QString& link);
    // A later start asked for the window.
    void activationRequested();

private:
    SingleInstance m_instance;
    QString m_pending;
};
