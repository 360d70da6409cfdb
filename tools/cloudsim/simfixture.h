#pragma once

#include "cloudsim/cloudsim.h"
#include "cloudsim/testprofile.h"

#include <QHash>
#include <QString>
#include <QTemporaryDir>

// The fake cloud of a test process: a CloudSim on a free port, a TestProfile for
// that port written to a temporary folder, $TOVREN_CLOUD_PROFILE pointing at it and
// the control-PIN private key handed to the sim.
//
// The process resolves each protected constant once, from the profile found on first
// use, so the fixture must exist before anything reads a constant: create exactly
// one per test process, in initTestCase(), and keep it until cleanupTestCase().
// Breaking either rule stops the process with a message.
class SimFixture {
public:
    // `given` clear texts replace or add to the generated profile's (the credit of an
    // outside-sourced model, say).
    explicit SimFixture(const QHash<QString, QString>& given = {});
    ~SimFixture();
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;

    CloudSim& sim() { return m_sim; }
    const TestProfile& profile() const { return m_profile; }
    QString profilePath() const;

    // The clear text of a base address followed by a path, e.g.
    // url("skyvaneBaseURL", "skyvaneStatusPath").
    QString url(const QString& baseName, const QString& pathName) const;

private:
    QTemporaryDir m_dir;
    TestProfile m_profile;
    CloudSim m_sim;
};
