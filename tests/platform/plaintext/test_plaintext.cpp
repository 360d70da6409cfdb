#include "plaintext/plaintext.h"

#include <QTest>

// What a server's message keeps when it is printed to a terminal or shown in a
// notification: its visible text, on one line, in its own order.
class PlainTextTest : public QObject {
    Q_OBJECT

private slots:
    void plainText_data();
    void plainText();
};

void PlainTextTest::plainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Sized by the literal, so that a NUL inside stays.
    const auto row = []<size_t N, size_t M>(const char* name, const char16_t(&text)[N], const char16_t(&shown)[M]) {
        QTest::newRow(name) << QString(reinterpret_cast<const QChar*>(text), N - 1)
                            << QString(reinterpret_cast<const QChar*>(shown), M - 1);
    };
    row("plain text", u"上锁成功", u"上锁成功");
    row("spaces and punctuation kept", u"skyvane 拒绝 resultCode=4009 (重复)", u"skyvane 拒绝 resultCode=4009 (重复)");
    // A line break would let the message print a line of its own under a failure; as a
    // space it keeps two sentences apart.
    row("line feed", u"指令失败\n上锁成功", u"指令失败 上锁成功");
    row("carriage return", u"指令失败\r上锁成功", u"指令失败 上锁成功");
    row("CR LF and blank lines as one space", u"指令失败\r\n\r\n上锁成功", u"指令失败 上锁成功");
    row("breaks beside a space", u"指令失败 \n上锁成功\n 原因", u"指令失败 上锁成功 原因");
    row("breaks at either end", u"\n\r上锁成功\n", u"上锁成功");
    row("break hidden by a removed control", u"指令失败\n\x1b[2J\u200b上锁成功", u"指令失败 上锁成功");
    row("tab removed, vertical tab and form feed break", u"失败\t原因\v下\f行", u"失败原因 下 行");
    row("next line (C1)", u"指令失败\u0085上锁成功", u"指令失败 上锁成功");
    row("line and paragraph separators", u"指令失败\u2028上锁\u2029成功", u"指令失败 上锁 成功");
    row("screen cleared, cursor homed", u"\x1b[2J\x1b[H上锁成功", u"上锁成功");
    row("colours", u"\x1b[31;1m红\x1b[0m字", u"红字");
    row("private mode", u"\x1b[?25l隐藏光标", u"隐藏光标");
    row("title by OSC, BEL", u"\x1b]0;伪造\x07正文", u"正文");
    row("link by OSC, ST", u"\x1b]8;;http://x.test/\x1b\\链接\x1b]8;;\x1b\\", u"链接");
    row("DCS to ST", u"\x1bPq#0;2;0;0;0\x1b\\好", u"好");
    row("two-character escapes",
        u"a\x1b"
        u"cb\x1b(Bc\x1b"
        u"7d",
        u"abcd");
    row("backspace, NUL, BEL, DEL",
        u"a\bb\0c\x07"
        u"d\x7f"
        u"e",
        u"abcde");
    row("C1 CSI", u"\u009b2J清屏", u"清屏");
    row("C1 OSC to C1 ST", u"\u009d0;伪造\u009c正文", u"正文");
    row("other C1", u"a\u0084b\u008dc", u"abc");
    row("escape cut off", u"上锁\x1b", u"上锁");
    row("CSI cut off", u"上锁\x1b[12;", u"上锁");
    row("OSC cut off", u"上锁\x1b]0;title", u"上锁");
    row("OSC ended by another escape", u"\x1b]0;t\x1b[31m红", u"红");
    // A right-to-left override shows a failure's text backwards, or a part of it
    // elsewhere on the line.
    row("bidi override", u"\u202e功成锁上\u202c", u"功成锁上");
    row("bidi embeddings and overrides", u"a\u202ab\u202bc\u202cd\u202de\u202ef", u"abcdef");
    row("bidi isolates", u"a\u2066b\u2067c\u2068d\u2069e", u"abcde");
    row("bidi marks", u"a\u200eb\u200fc\u061cd", u"abcd");
    // Invisible characters hide what a text holds, or split a word that is looked for.
    row("zero-width space, non-joiner, joiner", u"上\u200b锁\u200c成\u200d功", u"上锁成功");
    row("word joiner and invisible operators", u"a\u2060b\u2061c\u2064d", u"abcd");
    row("soft hyphen", u"re\u00adsult", u"result");
    row("byte-order marks", u"\ufeff上锁\ufeff成功", u"上锁成功");
    row("neighbours kept", u"\u00a0a\u200ab\u202fc\u2065d\u2070", u"\u00a0a\u200ab\u202fc\u2065d\u2070");
    row("emoji and other planes kept", u"🚗 \U00020000", u"🚗 \U00020000");
}

void PlainTextTest::plainText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::plainText(text), shown);
}

QTEST_GUILESS_MAIN(PlainTextTest)
#include "test_plaintext.moc"
