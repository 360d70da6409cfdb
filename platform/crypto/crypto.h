#pragma once

#include <QByteArray>

#include <optional>

// Cryptographic primitives on OpenSSL 3. Functions that can fail return
// nullopt rather than partial or made-up output. All are thread-safe.
namespace Crypto {

// count bytes from the secure random generator; nullopt when it fails or count < 0.
std::optional<QByteArray> randomBytes(int count);

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray sha256(const QByteArray& data);

// RSA encryption with PKCS#1 v1.5 padding. The public key is DER of a PKCS#1
// RSAPublicKey (not a SubjectPublicKeyInfo); nullopt when it does not parse
// (trailing bytes included) or the plaintext is too long for the key.
std::optional<QByteArray> rsaEncryptPkcs1v15(const QByteArray& pkcs1PublicKeyDer, const QByteArray& plaintext);

// For test equipment that plays the server side.
struct RsaKeyPair {
    QByteArray privateKeyPem; // PKCS#8, unencrypted
    QByteArray publicKeySpkiDer; // SubjectPublicKeyInfo
    QByteArray publicKeyPkcs1Der; // RSAPublicKey
};
std::optional<RsaKeyPair> generateRsaKeyPair(int bits = 2048);
// nullopt when the key does not parse (an encrypted PEM included) or decryption fails.
std::optional<QByteArray> rsaDecryptPkcs1v15(const QByteArray& privateKeyPem, const QByteArray& ciphertext);

// AES-256-CBC with PKCS#7 padding (a whole block of padding when the input is a
// multiple of 16 bytes). nullopt unless the key is 32 bytes and the iv 16 bytes,
// and on decryption for a ciphertext that is not whole blocks or is badly padded.
std::optional<QByteArray> aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext);
std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext);

// Standard Base64 only: alphabet A-Z a-z 0-9 + /, length a multiple of 4,
// '=' padding required and only at the end, unused bits of the last character
// zero (one text per byte string), no whitespace. nullopt for anything else;
// empty text gives empty bytes.
std::optional<QByteArray> base64DecodeStrict(const QByteArray& text);
// Standard alphabet with '=' padding, no line breaks.
QByteArray base64Encode(const QByteArray& data);

} // namespace Crypto
