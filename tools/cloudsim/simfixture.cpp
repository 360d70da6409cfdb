/*
 * Brings up the fake cloud in a fixed order: the server listens first, because the profile is
 * generated for its port, and then the profile is written and announced through the environment.
 */
#include "cloudsim/simfixture.h"

#include "cloudcore/constants.h"

#include <atomic>

namespace {

std::atomic<bool> fixtureCreated{false};

bool anyConstantResolved()
{
    // Each entry of the list expands to one addition, so the sum is above zero once a constant
    // counts a build.
    int builds = 0;
#define TOVREN_CONSTANT(name) builds += constants::name.builds();
#include "cloudcore/constants.def"
#undef TOVREN_CONSTANT
    return builds > 0;
}

} // namespace

SimFixture::SimFixture(const QHash<QString, QString>& given)
{
    // exchange() returns the earlier value, and the destructor leaves the flag set, so a second
    // fixture stops the process even after the first is gone.
    if (fixtureCreated.exchange(true))
        qFatal("SimFixture: only one fixture per test process");
    if (anyConstantResolved())
        qFatal("SimFixture: a protected constant was read before the fixture set the profile");
    if (!m_dir.isValid())
        qFatal("SimFixture: cannot create a temporary folder");
    if (!m_sim.start())
        qFatal("SimFixture: the fake cloud cannot listen on 127.0.0.1");
    m_profile = TestProfile::generate(m_sim.port());
    m_profile.plain.insert(given);
    if (!m_profile.writeTo(m_dir.path()))
        qFatal("SimFixture: cannot write the test profile to %s", qPrintable(m_dir.path()));
    qputenv("TOVREN_CLOUD_PROFILE", profilePath().toLocal8Bit());
    m_sim.setPrivateKeyPem(m_profile.privateKeyPem);
}

SimFixture::~SimFixture()
{
    m_sim.stop();
}

QString SimFixture::profilePath() const
{
    return m_dir.filePath(QString::fromLatin1(TestProfile::profileFileName));
}

QString SimFixture::url(const QString& baseName, const QString& pathName) const
{
    return m_profile.plain.value(baseName) + m_profile.plain.value(pathName);
}
