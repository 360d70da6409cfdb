#include "crypto/crypto.h"

#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The private key PEM re-written under a passphrase.
QByteArray encryptedPem(const QByteArray& pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!key
        || !PEM_write_bio_PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                     const_cast<char*>("secret")))
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, size);
}

} // namespace

class CryptoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void hmacSha256KnownAnswers_data();
    void hmacSha256KnownAnswers();
    void sha256KnownAnswers();

    void aesKnownAnswer();
    void aesPadding_data();
    void aesPadding();
    void aesRejects_data();
    void aesRejects();

    void rsaKeyPairShapes();
    void rsaRoundTrip_data();
    void rsaRoundTrip();
    void rsaPaddingIsRandom();
    void rsaEncryptRejects_data();
    void rsaEncryptRejects();
    void rsaDecryptRejects_data();
    void rsaDecryptRejects();

    void base64Strict_data();
    void base64Strict();
    void base64Encode_data();
    void base64Encode();

    void randomBytes();

private:
    Crypto::RsaKeyPair m_pair;
    Crypto::RsaKeyPair m_otherPair;
};

void CryptoTest::initTestCase()
{
    const auto pair = Crypto::generateRsaKeyPair();
    const auto other = Crypto::generateRsaKeyPair(1024);
    QVERIFY(pair && other);
    m_pair = *pair;
    m_otherPair = *other;
}

// RFC 4231 section 4, plus the empty key and message.
void CryptoTest::hmacSha256KnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("mac"); // a prefix of the full MAC for case 5
    const QByteArray key131(131, '\xaa');
    QTest::newRow("rfc4231 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                               << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("rfc4231 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                               << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::newRow("rfc4231 3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                               << hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    QTest::newRow("rfc4231 4") << hex("0102030405060708090a0b0c0d0e0f10111213141516171819") << QByteArray(50, '\xcd')
                               << hex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
    QTest::newRow("rfc4231 5") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                               << hex("a3b6167473100ee06e0c796c2955552b");
    QTest::newRow("rfc4231 6") << key131 << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                               << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::newRow("rfc4231 7")
        << key131
        << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. "
                      "The key needs to be hashed before being used by the HMAC algorithm.")
        << hex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
    QTest::newRow("empty key and data") << QByteArray() << QByteArray()
                                        << hex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

void CryptoTest::hmacSha256KnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, mac);
    const QByteArray result = Crypto::hmacSha256(key, data);
    QCOMPARE(result.size(), 32);
    QCOMPARE(result.left(mac.size()).toHex(), mac.toHex());
}

void CryptoTest::sha256KnownAnswers()
{
    QCOMPARE(Crypto::sha256("abc").toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QCOMPARE(Crypto::sha256({}).toHex(),
             QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// NIST SP 800-38A F.2.5 (CBC-AES256.Encrypt); the output ends with one block of padding.
void CryptoTest::aesKnownAnswer()
{
    const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const QByteArray cipher = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                  "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    const auto firstBlock = Crypto::aes256CbcEncrypt(key, iv, plain.left(16));
    QVERIFY(firstBlock);
    QCOMPARE(firstBlock->size(), 32);
    QCOMPARE(firstBlock->left(16).toHex(), cipher.left(16).toHex());

    const auto all = Crypto::aes256CbcEncrypt(key, iv, plain);
    QVERIFY(all);
    QCOMPARE(all->size(), 80);
    QCOMPARE(all->left(64).toHex(), cipher.toHex());
    QCOMPARE(Crypto::aes256CbcDecrypt(key, iv, *all), std::optional<QByteArray>(plain));
}

void CryptoTest::aesPadding_data()
{
    QTest::addColumn<int>("plainSize");
    QTest::addColumn<int>("cipherSize");
    QTest::newRow("empty") << 0 << 16;
    QTest::newRow("1") << 1 << 16;
    QTest::newRow("15") << 15 << 16;
    QTest::newRow("16") << 16 << 32;
    QTest::newRow("17") << 17 << 32;
    QTest::newRow("1000") << 1000 << 1008;
}

void CryptoTest::aesPadding()
{
    QFETCH(int, plainSize);
    QFETCH(int, cipherSize);
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'i');
    QByteArray plain(plainSize, Qt::Uninitialized);
    for (int i = 0; i < plainSize; ++i)
        plain[i] = char(i * 7);
    const auto cipher = Crypto::aes256CbcEncrypt(key, iv, plain);
    QVERIFY(cipher);
    QCOMPARE(cipher->size(), cipherSize);
    QCOMPARE(Crypto::aes256CbcDecrypt(key, iv, *cipher), std::optional<QByteArray>(plain));
}

void CryptoTest::aesRejects_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QByteArray>("input");

    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'i');
    const QByteArray cipher = *Crypto::aes256CbcEncrypt(key, iv, QByteArray(16, 'p'));
    // Flipping the last bit of the first block flips the last plaintext byte:
    // the padding byte 0x10 becomes 0x11, which no padding can be.
    QByteArray badPadding = cipher;
    badPadding[15] = char(badPadding[15] ^ 0x01);

    for (const bool encrypt : {true, false}) {
        const char* way = encrypt ? "encrypt" : "decrypt";
        const QByteArray input = encrypt ? QByteArray("text") : cipher;
        QTest::addRow("%s key 31", way) << QByteArray(31, 'k') << iv << encrypt << input;
        QTest::addRow("%s key 33", way) << QByteArray(33, 'k') << iv << encrypt << input;
        QTest::addRow("%s key 16", way) << QByteArray(16, 'k') << iv << encrypt << input;
        QTest::addRow("%s empty key", way) << QByteArray() << iv << encrypt << input;
        QTest::addRow("%s iv 15", way) << key << QByteArray(15, 'i') << encrypt << input;
        QTest::addRow("%s iv 17", way) << key << QByteArray(17, 'i') << encrypt << input;
    }
    QTest::newRow("decrypt bad padding") << key << iv << false << badPadding;
    QTest::newRow("decrypt partial block") << key << iv << false << cipher.left(31);
    QTest::newRow("decrypt empty") << key << iv << false << QByteArray();
}

void CryptoTest::aesRejects()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(bool, encrypt);
    QFETCH(QByteArray, input);
    const auto result = encrypt ? Crypto::aes256CbcEncrypt(key, iv, input) : Crypto::aes256CbcDecrypt(key, iv, input);
    QVERIFY(!result);
}

void CryptoTest::rsaKeyPairShapes()
{
    QVERIFY(m_pair.privateKeyPem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    // The SubjectPublicKeyInfo wraps the RSAPublicKey in a bit string at its end.
    QVERIFY(m_pair.publicKeyPkcs1Der.startsWith('\x30'));
    QVERIFY(m_pair.publicKeySpkiDer.size() > m_pair.publicKeyPkcs1Der.size());
    QVERIFY(m_pair.publicKeySpkiDer.endsWith(m_pair.publicKeyPkcs1Der));
    QVERIFY(m_pair.publicKeyPkcs1Der != m_otherPair.publicKeyPkcs1Der);
    QVERIFY(!Crypto::generateRsaKeyPair(0));
    QVERIFY(!Crypto::generateRsaKeyPair(-2048));
}

void CryptoTest::rsaRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plaintext");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("车辆控制 PIN 1234");
    QTest::newRow("zeros") << QByteArray(32, '\0');
    QTest::newRow("longest for 2048 bits") << QByteArray(245, 'x'); // k - 11
}

void CryptoTest::rsaRoundTrip()
{
    QFETCH(QByteArray, plaintext);
    const auto cipher = Crypto::rsaEncryptPkcs1v15(m_pair.publicKeyPkcs1Der, plaintext);
    QVERIFY(cipher);
    QCOMPARE(cipher->size(), 256);
    QCOMPARE(Crypto::rsaDecryptPkcs1v15(m_pair.privateKeyPem, *cipher), std::optional<QByteArray>(plaintext));
}

void CryptoTest::rsaPaddingIsRandom()
{
    const auto a = Crypto::rsaEncryptPkcs1v15(m_pair.publicKeyPkcs1Der, "same text");
    const auto b = Crypto::rsaEncryptPkcs1v15(m_pair.publicKeyPkcs1Der, "same text");
    QVERIFY(a && b);
    QVERIFY(*a != *b);
}

void CryptoTest::rsaEncryptRejects_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plaintext");
    const QByteArray pkcs1 = m_pair.publicKeyPkcs1Der;
    QTest::newRow("empty key") << QByteArray() << QByteArray("x");
    QTest::newRow("garbage") << hex("3082010a") + "garbage" << QByteArray("x");
    QTest::newRow("spki instead of pkcs1") << m_pair.publicKeySpkiDer << QByteArray("x");
    QTest::newRow("truncated") << pkcs1.left(pkcs1.size() - 1) << QByteArray("x");
    QTest::newRow("trailing byte") << pkcs1 + '\0' << QByteArray("x");
    QTest::newRow("pem text") << m_pair.privateKeyPem << QByteArray("x");
    QTest::newRow("plaintext too long") << pkcs1 << QByteArray(246, 'x');
}

void CryptoTest::rsaEncryptRejects()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plaintext);
    QVERIFY(!Crypto::rsaEncryptPkcs1v15(key, plaintext));
}

void CryptoTest::rsaDecryptRejects_data()
{
    QTest::addColumn<QByteArray>("privateKeyPem");
    QTest::addColumn<QByteArray>("ciphertext");
    const QByteArray cipher = *Crypto::rsaEncryptPkcs1v15(m_pair.publicKeyPkcs1Der, "secret");
    const QByteArray locked = encryptedPem(m_pair.privateKeyPem);
    QVERIFY(locked.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    QTest::newRow("not a key") << QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")
                               << cipher;
    QTest::newRow("empty key") << QByteArray() << cipher;
    QTest::newRow("encrypted key") << locked << cipher;
    QTest::newRow("short ciphertext") << m_pair.privateKeyPem << cipher.left(10);
    QTest::newRow("ciphertext for a bigger key") << m_otherPair.privateKeyPem << cipher;
}

void CryptoTest::rsaDecryptRejects()
{
    QFETCH(QByteArray, privateKeyPem);
    QFETCH(QByteArray, ciphertext);
    QVERIFY(!Crypto::rsaDecryptPkcs1v15(privateKeyPem, ciphertext));
}

void CryptoTest::base64Strict_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("one byte") << QByteArray("Zg==") << true << QByteArray("f");
    QTest::newRow("two bytes") << QByteArray("Zm8=") << true << QByteArray("fo");
    QTest::newRow("three bytes") << QByteArray("Zm9v") << true << QByteArray("foo");
    QTest::newRow("six bytes") << QByteArray("Zm9vYmFy") << true << QByteArray("foobar");
    QTest::newRow("plus and slash") << QByteArray("+/+/") << true << hex("fbffbf");
    QTest::newRow("all digits") << QByteArray("0123456789AZaz+/") << true << QByteArray::fromBase64("0123456789AZaz+/");

    const QList<QByteArray> invalid = {
        "Zg", // padding missing
        "Zm8", // padding missing
        "Zg=", // padding cut short
        "Zg===", // too much padding
        "Z===", // padding for more than two characters
        "====",
        "Zg==Zg==", // padding inside
        "Zm=v",        "=Zm9",
        "Zh==", // bits beyond the data not zero
        "Zm9=",
        " Zm9v", // whitespace
        "Zm9v ",       "Zm9v\n", "Zm9v\r\nYmFy", "Zm\t9v",
        "-w==", // URL-safe alphabet
        "_w==",
        "Zm9v!A==", // outside the alphabet
        "Zm9\xc3\xa9",
    };
    for (const QByteArray& text : invalid)
        QTest::addRow("invalid %s", text.toPercentEncoding().constData()) << text << false << QByteArray();
    QTest::newRow("invalid NUL") << QByteArray("Zm9\0", 4) << false << QByteArray();
}

void CryptoTest::base64Strict()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const auto decoded = Crypto::base64DecodeStrict(text);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(decoded->toHex(), bytes.toHex());
}

void CryptoTest::base64Encode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("two") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("standard alphabet") << hex("fbffbf") << QByteArray("+/+/");
    QTest::newRow("long, no line breaks") << QByteArray(120, '\x01') << QByteArray("AQEB").repeated(40);
}

void CryptoTest::base64Encode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(Crypto::base64Encode(bytes), text);
    QCOMPARE(Crypto::base64DecodeStrict(text), std::optional<QByteArray>(bytes));
}

void CryptoTest::randomBytes()
{
    const auto a = Crypto::randomBytes(32);
    const auto b = Crypto::randomBytes(32);
    QVERIFY(a && b);
    QCOMPARE(a->size(), 32);
    QVERIFY(*a != *b);
    QVERIFY(*a != QByteArray(32, '\0'));
    QCOMPARE(Crypto::randomBytes(1000)->size(), 1000);
    QCOMPARE(Crypto::randomBytes(0), std::optional<QByteArray>(QByteArray()));
    QVERIFY(!Crypto::randomBytes(-1));
}

QTEST_GUILESS_MAIN(CryptoTest)
#include "test_crypto.moc"
