#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The control-PIN service's public key and the PIN's encryption with it, shared by
// the app's and the widget's control-PIN exchanges.

// RSA PKCS#1 v1.5 encryption of text's UTF-8 bytes with a Base64 SubjectPublicKeyInfo
// key; the ciphertext as Base64. Nothing when the key text or its DER is unusable.
std::optional<QString> rsaEncryptBase64(const QString& publicKey, const QString& text);

// The PKCS#1 RSAPublicKey inside a SubjectPublicKeyInfo: the outer SEQUENCE must open
// with a SEQUENCE (the algorithm, not looked at) followed by a BIT STRING of at least
// two bytes, whose content after the unused-bits byte is answered. Bytes after the
// outer element are ignored.
std::optional<QByteArray> stripSubjectPublicKeyInfo(const QByteArray& der);

// One DER element header: short lengths and long lengths of 1 to 4 bytes; the
// indefinite form and contents running past the data are refused.
struct DERElement {
    quint8 tag = 0;
    qint64 contentStart = 0;
    qint64 end = 0; // just past the content
};
std::optional<DERElement> readDERElement(const QByteArray& bytes, qint64 offset);
