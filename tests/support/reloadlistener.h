#pragma once

#include <QObject>

// Counts the signals asking every widget to reload its timelines that this process
// sends on the session bus.
class ReloadListener : public QObject {
    Q_OBJECT
public:
    int count = 0;
    // False when the session bus cannot be listened to.
    bool listen();

public slots:
    void onReload() { ++count; }
};
