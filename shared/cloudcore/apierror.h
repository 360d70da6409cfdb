#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error of every cloud call: the cloud refused, answered with something unusable,
// or a precondition failed. Its one message is what the user is shown, unchanged.
// Transport failures are not APIErrors (see TransportError).
class APIError : public std::exception {
public:
    explicit APIError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    // The user-facing description: the message itself.
    const QString& description() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
