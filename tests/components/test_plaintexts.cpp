#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// Texts from the cloud, a web service, a file or the owner must never be read as
// markup (Text's default format guesses, draws tags and fetches the images they name).
// The pages draw their texts with PlainText; this check keeps it so in the QML of both
// programs: a Text element that shows anything but a literal states its format, and so
// does a component whose root is a Text, since its users give it their texts.
class PlainTextsTest : public QObject {
    Q_OBJECT

private slots:
    void scannerFindsBareTexts_data();
    void scannerFindsBareTexts();
    void everyTextIsPlain();
};

namespace {

// The source with comments and the insides of string literals blanked (line breaks
// kept), so that braces and colons in them count for nothing.
QString blanked(const QString& source)
{
    QString out = source;
    enum { Code, Line, Block, String } state = Code;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        switch (state) {
        case Code:
            if (c == u'/' && next == u'/') {
                state = Line;
                out[i] = u' ';
            } else if (c == u'/' && next == u'*') {
                state = Block;
                out[i] = u' ';
            } else if (c == u'"' || c == u'\'' || c == u'`') {
                state = String;
                quote = c;
            }
            break;
        case Line:
            if (c == u'\n')
                state = Code;
            else
                out[i] = u' ';
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                out[i] = u' ';
                out[i + 1] = u' ';
                ++i;
                state = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case String:
            if (c == u'\\' && next != u'\n') {
                out[i] = u' ';
                out[i + 1] = u' ';
                ++i;
            } else if (c == quote) {
                state = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        }
    }
    return out;
}

// The lines of a file's Text elements that show something other than a literal
// without stating their format.
QList<int> bareTexts(const QString& qml)
{
    const QString code = blanked(qml);
    static const QRegularExpression element(QStringLiteral("(?<![\\w.])Text\\s*\\{"));
    static const QRegularExpression binding(QStringLiteral("^\\s*(textFormat|text)\\s*:\\s*([^;\\n]*)"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression literal(QStringLiteral("^([\"'])\\s*\\1\\s*$"));
    const qsizetype firstBrace = code.indexOf(u'{');
    QList<int> lines;
    for (auto match = element.globalMatch(code); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const qsizetype open = found.capturedEnd() - 1;
        // The element's own members: its body without the bodies nested in it.
        QString own;
        int depth = 0;
        for (qsizetype i = open; i < code.size(); ++i) {
            const QChar c = code.at(i);
            if (c == u'{')
                ++depth;
            else if (c == u'}' && --depth == 0)
                break;
            if (depth == 1 && i > open)
                own.append(c);
            else if (c == u'\n')
                own.append(c);
        }
        bool statesFormat = false;
        bool showsOutside = open == firstBrace; // a component's root shows its users' texts
        for (auto member = binding.globalMatch(own); member.hasNext();) {
            const QRegularExpressionMatch m = member.next();
            if (m.captured(1) == u"textFormat")
                statesFormat = true;
            else if (!literal.match(m.captured(2).trimmed()).hasMatch())
                showsOutside = true;
        }
        if (showsOutside && !statesFormat)
            lines.append(int(code.left(found.capturedStart()).count(u'\n')) + 1);
    }
    return lines;
}

} // namespace

void PlainTextsTest::scannerFindsBareTexts_data()
{
    QTest::addColumn<QString>("qml");
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("a bound text") << "Item {\n    Text {\n        text: page.name\n    }\n}\n" << QList<int>{2};
    QTest::newRow("a bound text with its format")
        << "Item {\n    Text {\n        textFormat: Text.PlainText\n        text: page.name\n    }\n}\n"
        << QList<int>{};
    QTest::newRow("a literal") << "Item {\n    Text { text: \"暂无定位数据\" }\n}\n" << QList<int>{};
    QTest::newRow("a literal joined to a value") << "Item {\n    Text { text: \"平均 \" + trip.speed }\n}\n"
                                                 << QList<int>{2};
    QTest::newRow("a component's root") << "import QtQuick\n\nText {\n    color: \"white\"\n}\n" << QList<int>{3};
    QTest::newRow("a component's root with its format") << "import QtQuick\nText {\n    textFormat: Text.PlainText\n}\n"
                                                        << QList<int>{};
    QTest::newRow("PlainText") << "Item {\n    PlainText { text: page.name }\n}\n" << QList<int>{};
    QTest::newRow("the format in a nested element does not count")
        << "Item {\n    Text {\n        text: page.name\n        Text { textFormat: Text.PlainText }\n    }\n}\n"
        << QList<int>{2};
    QTest::newRow("a delegate") << "Repeater {\n    delegate: Text { text: modelData }\n}\n" << QList<int>{2};
    QTest::newRow("braces and names in strings and comments")
        << "Item {\n    // Text { text: x }\n    Text {\n        text: \"}{ text: x\"\n    }\n}\n"
        << QList<int>{};
}

void PlainTextsTest::scannerFindsBareTexts()
{
    QFETCH(QString, qml);
    QFETCH(QList<int>, lines);
    QCOMPARE(bareTexts(qml), lines);
}

void PlainTextsTest::everyTextIsPlain()
{
    const QDir root(QStringLiteral(TOVREN_SOURCE_DIR));
    QStringList bare;
    for (const QString& folder : {QStringLiteral("app"), QStringLiteral("extension")}) {
        QDirIterator files(root.filePath(folder), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString name = root.relativeFilePath(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QList<int> lines = bareTexts(QString::fromUtf8(file.readAll()));
            for (int line : lines)
                bare << QStringLiteral("%1:%2").arg(name).arg(line);
        }
    }
    // One line a place: a failure's message is cut short.
    for (const QString& place : std::as_const(bare))
        qInfo().noquote() << "bare Text:" << place;
    QVERIFY2(bare.isEmpty(), "a Text shows more than a literal without stating its format: use PlainText");
}

QTEST_APPLESS_MAIN(PlainTextsTest)
#include "test_plaintexts.moc"
