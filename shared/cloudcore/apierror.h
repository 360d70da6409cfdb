#pragma once

#include "errors/messageerror.h"

#include <QString>

#include <utility>

// The error of every cloud call: the cloud refused, answered with something unusable,
// or a precondition failed. Its one message is what the user is shown, unchanged.
// Besides the message it may carry the cloud's refusal code and the step that failed,
// so that callers decide on those, never on the text. Transport failures are not
// APIErrors (see TransportError).
class APIError : public MessageError {
public:
    explicit APIError(QString message, QString code = {}, QString step = {})
        : MessageError(std::move(message)), m_code(std::move(code)), m_step(std::move(step))
    {
    }

    // The cloud's result code when it refused; empty otherwise.
    const QString& code() const noexcept { return m_code; }
    // Which request of a multi-step exchange failed; empty when not told.
    const QString& step() const noexcept { return m_step; }

private:
    QString m_code;
    QString m_step;
};
