#pragma once

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

// One map app that can take the owner to the car: its name in the dialog, the link
// that starts its navigation, and a web address for when the app refuses the link.
struct NavOption {
    QString id;
    QString name;
    QString url;
    QString fallback; // empty: none

    bool operator==(const NavOption&) const = default;
};

namespace Navigation {

// Whether the desktop has an application for addresses of a scheme; canOpenScheme by
// default.
using SchemeProbe = std::function<bool(const QString& scheme)>;

// The schemes of the table's links, in table order.
QStringList schemes();

// The destination name as the links carry it: the place name when there is one, else
// the car's name, else "我的车辆"; percent-encoded as a query value, so that "&", "="
// "+" and "#" in it stay part of the name.
QString destinationName(const QString& address, const QString& carName);

// Every row of the table, whether an app takes it or not, in table order; the Apple
// row's fallback on webHost (none when webHost is empty).
QList<NavOption> allOptions(const QString& encodedName, double lat, double lon, const QString& webHost);

// The rows to offer: those whose app the desktop has, and those that carry a web
// fallback; in table order.
QList<NavOption> buildNavOptions(const QString& encodedName, double lat, double lon, const QString& webHost,
                                 const SchemeProbe& canOpen = {});

// Opens the option's link when the desktop has an application for its scheme; else,
// or once the opener has failed to open the link, its fallback. True once one of them
// was opened, false when neither was (each is handed over once at most).
QCoro::Task<bool> open(NavOption option, SchemeProbe hasHandler = {});

// What the desktop has of the table's apps, asked off the GUI thread: each scheme's
// canOpenScheme runs on a worker of its own, and a scheme counts as installed once its
// answer says so. Asked again, a scheme keeps its last answer until the new one comes;
// one never answered is pending, never absent. Main thread only.
class SchemeHandlers : public QObject {
    Q_OBJECT

public:
    explicit SchemeHandlers(QObject* parent = nullptr);
    ~SchemeHandlers() override;

    // Asks the desktop again about every scheme; each new answer replaces the last.
    void probe();
    // The scheme's newest answer; false while it has none.
    bool installed(const QString& scheme) const;
    // Whether every scheme asked for has its answer.
    bool settled() const;
    // The scheme's answer, once it is there; false for a scheme never asked about.
    QCoro::Task<bool> answer(QString scheme);

signals:
    // A scheme's answer came.
    void answered();

private:
    QHash<QString, QFuture<bool>> m_probes;
    // The answers of the questions before, for the schemes whose new one is still out.
    QHash<QString, bool> m_previous;
};

} // namespace Navigation
