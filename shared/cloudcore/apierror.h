#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error of every cloud call: the cloud refused, answered with something unusable,
// or a precondition failed. Its one message is what the user is shown, unchanged.
// Besides the message it may carry the cloud's refusal code and the step that failed,
// so that callers decide on those, never on the text. Transport failures are not
// APIErrors (see TransportError).
class APIError : public std::exception {
public:
    explicit APIError(QString message, QString code = {}, QString step = {})
        : m_message(std::move(message)), m_code(std::move(code)), m_step(std::move(step)), m_what(m_message.toUtf8())
    {
    }

    const QString& message() const noexcept { return m_message; }
    // The user-facing description: the message itself.
    const QString& description() const noexcept { return m_message; }
    // The cloud's result code when it refused; empty otherwise.
    const QString& code() const noexcept { return m_code; }
    // Which request of a multi-step exchange failed; empty when not told.
    const QString& step() const noexcept { return m_step; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QString m_code;
    QString m_step;
    QByteArray m_what;
};
