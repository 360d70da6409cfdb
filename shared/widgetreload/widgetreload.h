#pragma once

// Asks the widgets to reload all their timelines: broadcasts the signal below on
// the session bus. The app, its background run and the widget's own command code
// all send it, so it carries no well-known sender name; listeners match on path,
// interface and member from any sender.
namespace widgetreload {
inline constexpr const char* objectPath = "/com/kavo5512/tovrencar/Widgets";
inline constexpr const char* interfaceName = "com.kavo5512.tovrencar.Widgets";
inline constexpr const char* reloadAllTimelinesSignal = "ReloadAllTimelines";
} // namespace widgetreload

// Queues the signal without waiting for anyone, and only when a session bus is
// there to carry it (an address in DBUS_SESSION_BUS_ADDRESS, or the user bus
// socket $XDG_RUNTIME_DIR/bus) and a QCoreApplication exists; never starts a bus.
// Without a bus, or when sending fails, it does nothing: a reload never fails its
// caller. Callable from any thread.
void reloadAllWidgetTimelines();
