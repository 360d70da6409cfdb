#pragma once

#include "store/appstore.h"
#include "store/storereader.h"

#include "async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

// The login page's form: the number check, the SMS code request with its 60 s
// countdown and messages, and the login. The requests and the session are the store's.
class LoginForm : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    // Empty when there is none.
    Q_PROPERTY(QString smsHint READ smsHint NOTIFY messagesChanged)
    Q_PROPERTY(QString smsError READ smsError NOTIFY messagesChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY codeButtonChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY codeButtonChanged)
    Q_PROPERTY(QString codeButtonLabel READ codeButtonLabel NOTIFY codeButtonChanged)
    Q_PROPERTY(bool codeButtonEnabled READ codeButtonEnabled NOTIFY codeButtonChanged)

public:
    explicit LoginForm(QObject* parent = nullptr);
    ~LoginForm() override;

    QString phone() const { return m_phone; }
    void setPhone(const QString& phone);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString smsHint() const { return m_smsHint; }
    QString smsError() const { return m_smsError; }
    int countdown() const { return m_countdown; }
    bool sending() const { return m_sending; }
    // "60s" … "1s" while counting down, else "发送中" while sending, else "获取验证码".
    QString codeButtonLabel() const;
    bool codeButtonEnabled() const { return m_countdown <= 0 && !m_sending; }

    // The whole text, as typed: "1" and ten more digits.
    static bool isPhoneNumber(const QString& text);

    // The code button: checks the number, then asks the store for a code; after
    // "验证码已发送" counts 60 s down.
    Q_INVOKABLE void sendCode();
    // The login button: the store's login with the fields as they are.
    Q_INVOKABLE void login();

signals:
    void phoneChanged();
    void codeChanged();
    void messagesChanged();
    void codeButtonChanged();

private:
    QCoro::Task<> requestCode(QString phone);
    void setMessages(QString hint, QString error);
    void setCountdown(int seconds);
    void setSending(bool sending);

    QString m_phone;
    QString m_code;
    QString m_smsHint;
    QString m_smsError;
    int m_countdown = 0;
    bool m_sending = false;
    CancellationToken m_lifetime;
};
