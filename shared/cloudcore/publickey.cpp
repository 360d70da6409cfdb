/*
 * Encrypts a text with an RSA public key given as Base64. The key is decoded, its wrapper is taken
 * off by walking the DER elements, and the inner key goes to the crypto library; a failure at any
 * step answers nothing.
 */
#include "cloudcore/publickey.h"

#include "crypto/crypto.h"

std::optional<QString> rsaEncryptBase64(const QString& publicKey, const QString& text)
{
    const auto der = Crypto::base64DecodeStrict(publicKey.toUtf8());
    if (!der)
        return std::nullopt;
    const auto pkcs1 = stripSubjectPublicKeyInfo(*der);
    if (!pkcs1)
        return std::nullopt;
    const auto ciphertext = Crypto::rsaEncryptPkcs1v15(*pkcs1, text.toUtf8());
    if (!ciphertext)
        return std::nullopt;
    return QString::fromLatin1(Crypto::base64Encode(*ciphertext));
}

std::optional<QByteArray> stripSubjectPublicKeyInfo(const QByteArray& der)
{
    const auto outer = readDERElement(der, 0);
    if (!outer || outer->tag != 0x30)
        return std::nullopt;
    const auto algorithm = readDERElement(der, outer->contentStart);
    if (!algorithm || algorithm->tag != 0x30)
        return std::nullopt;
    const auto bits = readDERElement(der, algorithm->end);
    // Two bytes are the least that can hold the count of unused bits and some key data.
    if (!bits || bits->tag != 0x03 || bits->end - bits->contentStart < 2)
        return std::nullopt;
    return der.mid(bits->contentStart + 1, bits->end - bits->contentStart - 1);
}

std::optional<DERElement> readDERElement(const QByteArray& bytes, qint64 offset)
{
    const qint64 size = bytes.size();
    if (offset < 0 || size - offset < 2)
        return std::nullopt;
    const quint8 tag = quint8(bytes[offset]);
    const quint8 first = quint8(bytes[offset + 1]);
    qint64 length = first;
    qint64 header = 2;
    if (first >= 0x80) {
        const int n = first - 0x80;
        // Zero length bytes would be the indefinite form. The limit of four keeps length below
        // 2^32, so the sums below cannot overflow.
        if (n < 1 || n > 4 || size - (offset + 2) < n)
            return std::nullopt;
        length = 0;
        // Big-endian: after 0x82, the bytes 01 22 give 290; with a header of 4 at offset 0, the
        // content runs from 4 to 294.
        for (int i = 0; i < n; ++i)
            length = (length << 8) | quint8(bytes[offset + 2 + i]);
        header += n;
    }
    const qint64 contentStart = offset + header;
    const qint64 end = contentStart + length;
    if (end > size)
        return std::nullopt;
    return DERElement{tag, contentStart, end};
}
