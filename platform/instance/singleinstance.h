#pragma once

#include <QString>
#include <QVariantList>

class QObject;

// One running process of a program per user session. The first start owns a
// well-known name on the D-Bus session bus and exports an object under it; a later
// start calls one method of that object with what it was given, waits a bounded time
// for the answer, and ends.
class SingleInstance {
public:
    enum class Role {
        First, // this process owns the name: the program runs here
        Handed, // another process runs the program and took the arguments
        Alone, // no session bus, or the bus refuses the name: the program runs here,
               // without hand-overs from later starts
        Unanswered, // another process holds the name but did not answer in time
                    // (stopped, busy): no second one may run, this start ends
    };

    // Where the running process answers.
    struct Address {
        QString defaultName; // the well-known name
        QString nameVariable; // an environment variable that replaces it when set (tests)
        QString objectPath;
        QString interface; // the exported object's D-Bus interface
        QString method; // the method a later start calls
    };

    static constexpr int handOverTimeoutMs = 5000;

    explicit SingleInstance(Address address);
    ~SingleInstance(); // gives the name back when this process owned it
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The address's default name, or the variable's value when it is set.
    static QString serviceName(const Address& address);
    QString serviceName() const { return serviceName(m_address); }

    // Claims the name and exports `object`'s scriptable slots at the object path;
    // when another process holds the name, calls the method there with `arguments`,
    // waiting at most handOverTimeoutMs for its answer.
    Role claim(QObject* object, const QVariantList& arguments);
    // Gives the name back now, when this process owns it: the program is ending, and a
    // later start runs as the program instead of handing its arguments to this one.
    void release();

private:
    Address m_address;
    bool m_registered = false;
};
