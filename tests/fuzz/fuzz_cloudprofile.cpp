// Feeds arbitrary bytes to the cloud-profile reader.
#include "cloudcore/cloudprofile.h"

#include <cstdint>

// Parses the input as a profile and, when that succeeds, descrambles the value of each required
// name, an absent one as empty bytes; the raw input is scrambled either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto profile = CloudProfile::parse(bytes, QStringLiteral("fuzz.json"));
    if (const auto* loaded = std::get_if<CloudProfile>(&profile)) {
        for (const QString& name : CloudProfile::requiredNames())
            loaded->descramble(loaded->scrambled(name).value_or(QByteArray()));
    }
    CloudProfile::scramblePlain(bytes);
    return 0;
}
