/*
 * Wraps OpenSSL 3's EVP, encoder and decoder calls in plain functions on QByteArray, with every
 * OpenSSL object held by a unique_ptr so that early returns free it. RSA work parses the key with
 * decodeKey and runs through rsaPkcs1; both AES directions share aes256Cbc. Output goes into a
 * buffer sized for the largest result, which is cut to the length OpenSSL reports. No state is
 * kept between calls except the HMAC algorithm handle. The strict Base64 decoder uses no OpenSSL:
 * it checks the text itself before Qt decodes it.
 */
#include "crypto/crypto.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <climits>
#include <memory>

namespace Crypto {
namespace {

    // Turns a free function into a deleter type with no data, so these pointers stay as small as
    // raw ones. unique_ptr does not call it for null.
    template <auto Free>
    struct Deleter {
        template <typename T>
        void operator()(T* p) const
        {
            Free(p);
        }
    };
    using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
    using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
    using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
    using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX_free>>;
    using DecoderCtxPtr = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX_free>>;
    using EncoderCtxPtr = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>>;

    // Leaves this thread's OpenSSL error queue empty on every way out, so failures
    // here never show up later in unrelated OpenSSL users (such as the TLS stack).
    struct ErrorQueueReset {
        // Declared first in each function that uses it, so it is destroyed last and also clears
        // errors raised while keys and contexts are freed.
        ~ErrorQueueReset() { ERR_clear_error(); }
    };

    const unsigned char* bytes(const QByteArray& a)
    {
        return reinterpret_cast<const unsigned char*>(a.constData());
    }

    // data() detaches a shared array first, so OpenSSL writes into this array's own buffer. The
    // pointer holds only until the array is resized.
    unsigned char* bytes(QByteArray& a)
    {
        return reinterpret_cast<unsigned char*>(a.data());
    }

    // Keys never carry a passphrase here; refusing one keeps OpenSSL from prompting.
    int noPassphrase(char*, size_t, size_t*, const OSSL_PARAM[], void*)
    {
        return 0;
    }

    // Null unless all of data is consumed as one RSA key. A null structure accepts any structure
    // the decoders know for the format.
    PkeyPtr decodeKey(const QByteArray& data, const char* format, const char* structure, int selection)
    {
        EVP_PKEY* key = nullptr;
        // The context keeps the address of key and fills it in during decoding, so key must
        // outlive that call.
        DecoderCtxPtr ctx(OSSL_DECODER_CTX_new_for_pkey(&key, format, structure, "RSA", selection, nullptr, nullptr));
        // A context can be created with no decoder fitting the request, so a non-null pointer
        // alone is not enough.
        if (!ctx || OSSL_DECODER_CTX_get_num_decoders(ctx.get()) == 0)
            return nullptr;
        OSSL_DECODER_CTX_set_passphrase_cb(ctx.get(), noPassphrase, nullptr);
        // Decoding advances in and lowers left by what it consumed; one byte after a DER key
        // leaves left at 1, and the key is refused.
        const unsigned char* in = bytes(data);
        size_t left = static_cast<size_t>(data.size());
        const bool ok = OSSL_DECODER_from_data(ctx.get(), &in, &left) == 1;
        // Takes ownership before the checks, so a key that decoded but is then refused is still
        // freed.
        PkeyPtr result(key);
        if (!ok || left != 0)
            return nullptr;
        return result;
    }

    std::optional<QByteArray> encodeKey(EVP_PKEY* key, int selection, const char* format, const char* structure)
    {
        EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(key, selection, format, structure, nullptr));
        if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
            return std::nullopt;
        // A null out makes OpenSSL allocate the buffer, which is copied and must then go back
        // through OPENSSL_free.
        unsigned char* out = nullptr;
        size_t length = 0;
        if (OSSL_ENCODER_to_data(ctx.get(), &out, &length) != 1)
            return std::nullopt;
        QByteArray result(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
        OPENSSL_free(out);
        return result;
    }

    // One PKCS#1 v1.5 encryption or decryption with an initialised context.
    template <typename Init, typename Run>
    std::optional<QByteArray> rsaPkcs1(EVP_PKEY* key, const QByteArray& input, Init init, Run run)
    {
        PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
        if (!ctx || init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
            return std::nullopt;
        // The first run, without an output buffer, only gives an upper bound: 256 bytes for a
        // 2048-bit key. The second sets the real length, which is shorter when decrypting, hence
        // the truncate.
        size_t length = 0;
        if (run(ctx.get(), nullptr, &length, bytes(input), static_cast<size_t>(input.size())) != 1)
            return std::nullopt;
        QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (run(ctx.get(), bytes(out), &length, bytes(input), static_cast<size_t>(input.size())) != 1)
            return std::nullopt;
        out.truncate(static_cast<qsizetype>(length));
        return out;
    }

    constexpr int kAesKeySize = 32;
    constexpr int kAesBlockSize = 16;

    std::optional<QByteArray> aes256Cbc(bool encrypt, const QByteArray& key, const QByteArray& iv,
                                        const QByteArray& input)
    {
        // OpenSSL reads key and iv through bare pointers without lengths, so wrong sizes must stop
        // here. The input limit keeps the int length and the padded output size from overflowing.
        if (key.size() != kAesKeySize || iv.size() != kAesBlockSize || input.size() > INT_MAX - 2 * kAesBlockSize)
            return std::nullopt;
        CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
        if (!ctx
            || EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_cbc(), bytes(key), bytes(iv), encrypt ? 1 : 0, nullptr) != 1)
            return std::nullopt;
        // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes of plaintext get a
        // 36-byte buffer and fill 32.
        QByteArray out(input.size() + kAesBlockSize, Qt::Uninitialized);
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), bytes(out), &written, bytes(input), static_cast<int>(input.size())) != 1)
            return std::nullopt;
        // Encrypting, this writes the padded last block: for 20 bytes, Update gives 16 and Final
        // 16 more. Decrypting, it checks and strips the padding, and fails on incomplete blocks.
        int last = 0;
        if (EVP_CipherFinal_ex(ctx.get(), bytes(out) + written, &last) != 1)
            return std::nullopt;
        out.truncate(written + last);
        return out;
    }

    // The six-bit value of a Base64 character, or -1 outside the alphabet. '=' also gives -1,
    // which is how misplaced padding is caught.
    int base64Value(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

} // namespace

std::optional<QByteArray> randomBytes(int count)
{
    const ErrorQueueReset reset;
    if (count < 0)
        return std::nullopt;
    // Left unfilled because RAND_bytes overwrites it all; on failure the array is dropped, so its
    // raw contents never reach the caller.
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), count) != 1)
        return std::nullopt;
    return out;
}

// Empty on failure, which cannot be mistaken for a result, since a digest has 32 bytes.
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    const ErrorQueueReset reset;
    // The algorithm is looked up among the providers once (every signed request
    // computes one) and kept for the life of the process: OpenSSL may be cleaned up
    // before a static object would free it.
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!hmac)
        return {};
    const MacCtxPtr ctx(EVP_MAC_CTX_new(hmac));
    // A writable array because the parameter takes a non-const pointer; it must live until
    // EVP_MAC_init has read it. Length 0 means it is measured up to the terminator.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), bytes(key), static_cast<size_t>(key.size()), params) != 1
        || EVP_MAC_update(ctx.get(), bytes(data), static_cast<size_t>(data.size())) != 1
        || EVP_MAC_final(ctx.get(), bytes(out), &length, static_cast<size_t>(out.size())) != 1)
        return {};
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

// Empty on failure; empty input still gives a 32-byte digest.
QByteArray sha256(const QByteArray& data)
{
    const ErrorQueueReset reset;
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), bytes(out), &length, EVP_sha256(), nullptr) != 1)
        return {};
    out.truncate(static_cast<qsizetype>(length));
    return out;
}

std::optional<QByteArray> rsaEncryptPkcs1v15(const QByteArray& pkcs1PublicKeyDer, const QByteArray& plaintext)
{
    const ErrorQueueReset reset;
    // "type-specific" is the RSAPublicKey structure, but OpenSSL's decoders also take a
    // SubjectPublicKeyInfo for it. Only input that is exactly the key's RSAPublicKey DER counts.
    const PkeyPtr key = decodeKey(pkcs1PublicKeyDer, "DER", "type-specific", EVP_PKEY_PUBLIC_KEY);
    // Encoding the key again and comparing refuses a SubjectPublicKeyInfo that decoded: its bytes
    // differ from the RSAPublicKey form. A failed encoding compares unequal too.
    if (!key || encodeKey(key.get(), EVP_PKEY_PUBLIC_KEY, "DER", "type-specific") != pkcs1PublicKeyDer)
        return std::nullopt;
    return rsaPkcs1(key.get(), plaintext, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt);
}

std::optional<RsaKeyPair> generateRsaKeyPair(int bits)
{
    const ErrorQueueReset reset;
    if (bits <= 0)
        return std::nullopt;
    // The size is read from variable arguments as a size_t, so the cast is required; the check
    // above keeps a negative value from becoming a huge one.
    const PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
    if (!key)
        return std::nullopt;
    auto privatePem = encodeKey(key.get(), EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo");
    auto spki = encodeKey(key.get(), EVP_PKEY_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo");
    auto pkcs1 = encodeKey(key.get(), EVP_PKEY_PUBLIC_KEY, "DER", "type-specific");
    if (!privatePem || !spki || !pkcs1)
        return std::nullopt;
    return RsaKeyPair{*privatePem, *spki, *pkcs1};
}

std::optional<QByteArray> rsaDecryptPkcs1v15(const QByteArray& privateKeyPem, const QByteArray& ciphertext)
{
    const ErrorQueueReset reset;
    const PkeyPtr key = decodeKey(privateKeyPem, "PEM", nullptr, EVP_PKEY_KEYPAIR);
    if (!key)
        return std::nullopt;
    return rsaPkcs1(key.get(), ciphertext, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt);
}

std::optional<QByteArray> aes256CbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext)
{
    const ErrorQueueReset reset;
    return aes256Cbc(true, key, iv, plaintext);
}

std::optional<QByteArray> aes256CbcDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext)
{
    const ErrorQueueReset reset;
    return aes256Cbc(false, key, iv, ciphertext);
}

std::optional<QByteArray> base64DecodeStrict(const QByteArray& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Past this point the text has at least four characters, so dataEnd is at least 2 and reading
    // the last data character is in range.
    if (text.isEmpty())
        return QByteArray();
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    const qsizetype dataEnd = text.size() - padding;
    // "A===" counts as two padding characters, so the '=' at index 1 is still checked here and
    // refused.
    for (qsizetype i = 0; i < dataEnd; ++i) {
        if (base64Value(text[i]) < 0)
            return std::nullopt;
    }
    // The bits of the last character beyond the data must be zero.
    const int last = base64Value(text[dataEnd - 1]);
    // One '=' leaves 2 spare bits, two leave 4. "QQ==" passes, as Q is 16 with its low four bits
    // zero; "QR==" fails, as R is 17.
    if ((padding == 1 && (last & 0x03) != 0) || (padding == 2 && (last & 0x0f) != 0))
        return std::nullopt;
    // fromBase64 skips invalid characters by default, so the strictness rests entirely on the
    // checks above.
    return QByteArray::fromBase64(text);
}

QByteArray base64Encode(const QByteArray& data)
{
    return data.toBase64();
}

} // namespace Crypto
