/*
 * Checks which text errorMessage() and what() give for several kinds of error once they are caught
 * as a plain std::exception. Each data row carries a function that throws one error, along with
 * the two texts expected of it. The test body runs once per row, calls that function and compares
 * inside the catch block, so building the table throws nothing.
 */
#include "errors/messageerror.h"

#include "cloudcore/apierror.h"
#include "intents/carcontrolexecutor.h"
#include "net/http.h"
#include "widgetclient/widgetcarclient.h"

#include <QTest>

#include <functional>
#include <stdexcept>

using Thrower = std::function<void()>;
// Lets QTest store a Thrower in a data column and QFETCH take it out again.
Q_DECLARE_METATYPE(Thrower)

namespace {

// An error that words its message itself, apart from the text it was made with.
class WordedError : public MessageError {
public:
    WordedError() : MessageError(QStringLiteral("made with")) { }
    const QString& message() const noexcept override { return m_worded; }

private:
    // A member, because message() returns a reference that must stay valid as long as the error
    // does.
    QString m_worded = QStringLiteral("worded");
};

// A row whose error's what() reads as its message unless told otherwise.
void addRow(const char* name, const Thrower& thrower, const QString& message, const QString& what = {})
{
    // Tests for null, not empty: an explicit QStringLiteral("") would stay the expected what().
    QTest::newRow(name) << thrower << message << (what.isNull() ? message : what);
}

} // namespace

class MessageErrorTest : public QObject {
    Q_OBJECT

private slots:
    void messageOfEachError_data();
    void messageOfEachError();
};

void MessageErrorTest::messageOfEachError_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("what");

    addRow(
        "APIError: the message, not its code or step",
        [] { throw APIError(QStringLiteral("验证码错误"), QStringLiteral("E1003"), QStringLiteral("login")); },
        QStringLiteral("验证码错误"));
    addRow(
        "TransportError", [] { throw TransportError(TransportError::Kind::TimedOut, QStringLiteral("请求超时")); },
        QStringLiteral("请求超时"));
    addRow(
        "executor Failure", [] { throw CarControlExecutor::Failure(QStringLiteral("未预存车控密码")); },
        QStringLiteral("未预存车控密码"));
    addRow(
        "widget client Failure: the message, not its code",
        [] { throw WidgetCarClient::Failure(QStringLiteral("指令没返回 seq"), QStringLiteral("0109")); },
        QStringLiteral("指令没返回 seq"));
    addRow(
        "plain std::exception: what() as UTF-8", [] { throw std::runtime_error("读取失败"); },
        QStringLiteral("读取失败"));
    // The one row whose texts differ: errorMessage() must give "worded", while what() keeps "made
    // with".
    addRow(
        "a message worded by the error itself", [] { throw WordedError(); }, QStringLiteral("worded"),
        QStringLiteral("made with"));
}

// Callers catch a std::exception and show its errorMessage().
void MessageErrorTest::messageOfEachError()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, message);
    QFETCH(QString, what);
    try {
        thrower();
        // Reached only if the thrower returns; QFAIL records the failure without relying on the
        // catch below.
        QFAIL("nothing thrown");
    } catch (const std::exception& e) {
        QCOMPARE(errorMessage(e), message);
        QCOMPARE(QString::fromUtf8(e.what()), what);
    }
}

QTEST_GUILESS_MAIN(MessageErrorTest)
#include "test_messageerror.moc"
