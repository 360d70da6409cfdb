#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// A cloud profile for tests and the demo: invented, distinct values for every
// protected constant, the base addresses pointing at a fake cloud on 127.0.0.1,
// fresh descrambler tables and a fresh RSA key pair for the control-PIN service.
// Apart from the tables and the key material the values depend only on the port.
struct TestProfile {
    static constexpr const char* profileFileName = "cloud-profile.json";
    static constexpr const char* keyFileName = "cloudsim-key.pem";

    QHash<QString, QString> plain; // constant name -> clear text
    QByteArray tableA; // 8 bytes
    QByteArray tableB; // 8 bytes
    // The control-PIN service's key pair. The private key belongs to the fake cloud
    // only; the profile never holds it.
    QByteArray privateKeyPem;
    QByteArray publicKeySpkiDer;

    // Stops the process with a message when the invented values break their own rules
    // (a value used twice, a path that is the prefix of another) or no key can be made.
    static TestProfile generate(quint16 port);

    // The stored (scrambled) form of the profile.
    QByteArray scrambledJson() const;

    // Writes profileFileName (scrambled) and keyFileName (the private key, readable
    // by the owner only) into dir, creating it when needed.
    bool writeTo(const QString& dir) const;
};
