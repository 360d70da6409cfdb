#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

// The base of the errors that carry one message for the user, shown unchanged:
// what() is the message as UTF-8.
class MessageError : public std::exception {
public:
    explicit MessageError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) { }

    virtual const QString& message() const noexcept { return m_message; }
    // Whether the error is the cancellation of what threw it (never shown) rather than
    // a failure.
    virtual bool isCancellation() const noexcept { return false; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The text an error shows: a MessageError's message, else what() read as UTF-8.
inline QString errorMessage(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const MessageError*>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

// Whether an error is a cancellation (a cancelled task or request), not a failure.
inline bool isCancellation(const std::exception& error)
{
    const auto* known = dynamic_cast<const MessageError*>(&error);
    return known && known->isCancellation();
}
