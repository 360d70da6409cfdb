#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QString>

// One vehicle of the simulated account's vehicle list.
struct SimVehicle {
    QString vin;
    QString carName;
    QString carNameAlt; // the list's second car-name member
    QString plate;
    QString iccid;
    QString sn;
    bool isDefault = false; // sent as the default mark 1, else 0
    // The vehicle list's platform member: absent when empty, else sent as this JSON value.
    QJsonValue platform;
    // The vehicle list's channel information, sent as given (object or text); absent when undefined.
    QJsonValue channelInfo;
    // Members sent as given, over those above (e.g. a default mark written as text).
    QJsonObject extraMembers;
};

// The simulated owner and car that the fake cloud's exchanges share. Handlers run on
// server threads: lock `mutex` around every access.
struct SimAccount {
    mutable QMutex mutex;

    // Login.
    QString phone = QStringLiteral("13800138000");
    QString smsCode = QStringLiteral("246810");
    QString controlPin = QStringLiteral("1234");
    // The SMS code the cloud has sent and not yet seen used; a login must bring it.
    QString issuedSmsCode;

    // Tokens and identifiers the cloud hands out at login and checks afterwards.
    QString accessToken = QStringLiteral("sim-access+token/&#=%41~.1");
    QString refreshToken = QStringLiteral("sim-refresh-token-1");
    QString sdkToken = QStringLiteral("sim-sdk-token-1");
    QString sdkExpire = QStringLiteral("2099-12-31 23:59:59");
    QString asdId = QStringLiteral("sim-asd-1");
    QString dtspId = QStringLiteral("sim-dtsp-1");
    // The public-key answer: which candidate member carries the key (0, 1 or 2 for
    // publicKeyKeyA, publicKeyKeyB, publicKeyKeyC), and members sent beside it as
    // given (decoys under the candidates before it, say).
    int publicKeyMember = 0;
    QJsonObject publicKeyExtraMembers;
    // The control token of the last accepted PIN, and the lifetime it is given with.
    QString controlToken;
    qint64 controlTokenLifetimeMs = 600000;

    // addAccountRoutes adds one skyvane car when the list is empty.
    QList<SimVehicle> vehicles;

    // The nonces the cloud has seen, by route name, with the instant each came (clock
    // milliseconds): a nonce is accepted once per route (see simreplay.h).
    mutable QHash<QString, QHash<QString, qint64>> usedNonces;

    // The update document.
    qint64 updateBuild = 2;
    QString updateNotes = QStringLiteral("修复了一些问题");
    QString updateUrl = QStringLiteral("https://example.invalid/tovren/update");
};
