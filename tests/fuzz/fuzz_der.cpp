// Feeds arbitrary bytes to the reader of the control-PIN service's public key.
#include "cloud/asd.h"

#include "crypto/crypto.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray der(reinterpret_cast<const char*>(data), qsizetype(size));
    for (qint64 offset = 0; offset <= der.size() && offset < 8; ++offset) {
        if (const auto element = readDERElement(der, offset)) {
            // An element always lies inside the bytes it was read from.
            if (element->contentStart < offset || element->end < element->contentStart || element->end > der.size())
                __builtin_trap();
        }
    }
    if (const auto inner = stripSubjectPublicKeyInfo(der)) {
        if (inner->size() >= der.size())
            __builtin_trap();
    }
    rsaEncryptBase64(QString::fromLatin1(Crypto::base64Encode(der)), QStringLiteral("1234"));
    return 0;
}
