#include "cloudcore/constants.h"

#include "cloudcore/cloudprofile.h"

const QString& ProtectedConstant::operator()() const
{
    std::call_once(m_once, [this] {
        const CloudProfile& profile = CloudProfile::active();
        // The profile was checked for every required name when it was loaded; an
        // optional one it lacks reads empty.
        m_text = profile.descramble(profile.scrambled(QString::fromLatin1(m_name)).value_or(QByteArray()));
        m_builds.fetch_add(1);
    });
    return m_text;
}

namespace constants {
#define TOVREN_CONSTANT(name) const ProtectedConstant name{#name};
#include "cloudcore/constants.def"
#include "cloudcore/optionalconstants.def"
#undef TOVREN_CONSTANT
} // namespace constants
