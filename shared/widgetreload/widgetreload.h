#pragma once

#include <QDBusMessage>
#include <QString>
#include <QStringList>

// Asks the widgets and controls to reload: broadcasts the signals below on the
// session bus. The app, its background run and the widget's own command code all
// send them, so they carry no well-known sender name; listeners match on path,
// interface and member from any sender.
namespace widgetreload {
inline constexpr const char* objectPath = "/com/kavo5512/tovrencar/Widgets";
inline constexpr const char* interfaceName = "com.kavo5512.tovrencar.Widgets";
// No arguments: every widget reloads all its timelines.
inline constexpr const char* reloadAllTimelinesSignal = "ReloadAllTimelines";
// One string argument, a widget kind: the widgets of that kind reload their timelines.
inline constexpr const char* reloadTimelinesSignal = "ReloadTimelines";
// One string argument, a control kind: the controls of that kind reload their values.
inline constexpr const char* reloadControlsSignal = "ReloadControls";

// The home-screen widget's kind.
inline constexpr const char* widgetKind = "TovrenCarWidget";
// The Control Center control kind of a control's id (a widget button's id):
// "com.kavo5512.tovrencar.controls." followed by the id.
QString controlKind(const QString& controlId);
// The ten controls' kinds, in the order the controls are declared (the widget buttons'
// catalogue order): lock, air, engine, find, windows, windowVentilate, sunroof,
// sunroofTilt, trunk, seatHeat.
const QStringList& controlKinds();

// Whether a session bus may be there: an address in DBUS_SESSION_BUS_ADDRESS, or the
// user bus socket $XDG_RUNTIME_DIR/bus. Asking Qt for the session bus without one
// would have libdbus try to launch a bus of its own.
bool sessionBusMayExist();

// Queues message on the session bus when one may be there and a QCoreApplication
// exists, without waiting for an answer; what was queued still leaves when the
// process ends right after. Never starts a bus; does nothing without one.
void sendOnSessionBus(const QDBusMessage& message);

// Shows a desktop notification of the app (the Notify call of the notification
// service), queued as sendOnSessionBus queues. Summary and body go out as one line of
// plain text each (plainText), the body with its markup characters escaped, so it shows
// as the text it is.
void sendNotification(const QString& summary, const QString& body);
} // namespace widgetreload

// Each queues its signal without waiting for anyone, and only when a session bus may
// be there and a QCoreApplication exists; never starts a bus. Without a bus, or when
// sending fails, it does nothing: a reload never fails its caller. Callable from any
// thread.
void reloadAllWidgetTimelines();
void reloadWidgetTimelines(const QString& kind);
void reloadControlsOfKind(const QString& kind);
