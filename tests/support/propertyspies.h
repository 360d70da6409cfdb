#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSignalSpy>

#include <memory>
#include <utility>
#include <vector>

// A spy on the change signal of every property that an object's own class declares
// (not its bases'), for tests of which signals a change fires.
class PropertySpies {
public:
    explicit PropertySpies(QObject* object);

    // The properties whose signal fired, with how often.
    QMap<QByteArray, int> fired() const;
    void clear();

private:
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> m_spies;
};
