#pragma once

#include "store/storereader.h"

#include "async/cancellation.h"

#include <QObject>
#include <QQmlEngine>

// Keeps the widget snapshot current while the shell is shown: written once when the
// store is given, and again on every change of the car's status.
class SnapshotKeeper : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SnapshotKeeper(QObject* parent = nullptr);
    ~SnapshotKeeper() override;

private:
    void write();

    CancellationToken m_lifetime;
};
