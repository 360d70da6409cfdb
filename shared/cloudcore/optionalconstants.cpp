/*
 * Looks up entries that the active profile may lack, descrambling on each call and keeping no
 * text, and lists their names. The first lookup may load the profile.
 */
#include "cloudcore/optionalconstants.h"

#include "cloudcore/cloudprofile.h"

std::optional<QString> optionalConstant(const QString& name)
{
    const CloudProfile& profile = CloudProfile::active();
    const std::optional<QByteArray> scrambled = profile.scrambled(name);
    if (!scrambled)
        return std::nullopt;
    return profile.descramble(*scrambled);
}

const QStringList& optionalConstantNames()
{
    static const QStringList names = [] {
        QStringList list;
        // Kept by hand: a name added to the header must be added here too.
        for (const char* name : {modelCredit::summary, modelCredit::intro, modelCredit::title, modelCredit::author,
                                 modelCredit::sourceText, modelCredit::sourceURL, modelCredit::licenseName,
                                 modelCredit::licenseURL, modelCredit::changes, amapKeyConsoleURLName})
            list << QString::fromLatin1(name);
        return list;
    }();
    return names;
}
