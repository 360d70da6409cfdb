/*
 * Runs the login page's state: sendCode() checks the number and starts requestCode(), a coroutine
 * that waits for the store's answer and then counts down. The setters signal only real changes,
 * and m_sending and m_countdown together decide the code button's label and whether it is enabled.
 * Destroying the form cancels m_lifetime, which ends a request still waiting.
 */
#include "shell/loginform.h"

#include "async/clock.h"
#include "async/detached.h"

#include <QRegularExpression>

#include <chrono>

namespace {

// Compared with the store's whole answer; a different text is shown as the error.
const QString kCodeSent = QStringLiteral("验证码已发送");
constexpr int kCountdownSeconds = 60;

} // namespace

LoginForm::LoginForm(QObject* parent) : StoreReader(parent) { }

LoginForm::~LoginForm()
{
    m_lifetime.cancel();
}

void LoginForm::setPhone(const QString& phone)
{
    if (m_phone == phone)
        return;
    m_phone = phone;
    emit phoneChanged();
}

void LoginForm::setCode(const QString& code)
{
    if (m_code == code)
        return;
    m_code = code;
    emit codeChanged();
}

QString LoginForm::codeButtonLabel() const
{
    if (m_countdown >= 1)
        return QString::number(m_countdown) + u's';
    return m_sending ? QStringLiteral("发送中") : QStringLiteral("获取验证码");
}

bool LoginForm::isPhoneNumber(const QString& text)
{
    // With Unicode properties on, \d also matches digits of other scripts, such as full-width
    // ones; the leading 1 must be ASCII.
    static const QRegularExpression number(QRegularExpression::anchoredPattern(QStringLiteral("1\\d{10}")),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return number.match(text).hasMatch();
}

void LoginForm::sendCode()
{
    if (!store() || !codeButtonEnabled())
        return;
    if (!isPhoneNumber(m_phone)) {
        setMessages(QString(), QStringLiteral("先填正确的手机号"));
        return;
    }
    startDetached(requestCode(m_phone), "SMS code request");
}

QCoro::Task<> LoginForm::requestCode(QString phone)
{
    // This copy lives in the coroutine's frame, so it can still be asked after the form, and
    // m_lifetime with it, is gone. Check it after each co_await, before touching a member.
    const CancellationToken lifetime = m_lifetime;
    setSending(true);
    setMessages(m_smsHint, QString());
    const QString answer = co_await store()->requestSmsCode(std::move(phone));
    if (lifetime.isCancelled())
        co_return;
    setSending(false);
    if (answer != kCodeSent) {
        setMessages(m_smsHint, answer);
        co_return;
    }
    setMessages(answer, m_smsError);
    setCountdown(kCountdownSeconds);
    // Sixty sleeps take the count from 60 to 0, which enables the button again.
    while (m_countdown >= 1) {
        co_await Clock::current().sleep(std::chrono::seconds(1), lifetime);
        if (lifetime.isCancelled())
            co_return;
        setCountdown(m_countdown - 1);
    }
}

void LoginForm::login()
{
    if (store() && !store()->isLoggingIn())
        startDetached(store()->login(m_phone, m_code), "login");
}

// Taken by value because requestCode() passes the members themselves.
void LoginForm::setMessages(QString hint, QString error)
{
    if (m_smsHint == hint && m_smsError == error)
        return;
    m_smsHint = std::move(hint);
    m_smsError = std::move(error);
    emit messagesChanged();
}

void LoginForm::setCountdown(int seconds)
{
    if (m_countdown == seconds)
        return;
    m_countdown = seconds;
    emit codeButtonChanged();
}

void LoginForm::setSending(bool sending)
{
    if (m_sending == sending)
        return;
    m_sending = sending;
    emit codeButtonChanged();
}
