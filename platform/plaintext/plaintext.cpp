#include "plaintext/plaintext.h"

namespace {

constexpr char16_t kEscape = 0x1b;

bool within(char16_t c, char16_t low, char16_t high)
{
    return c >= low && c <= high;
}

// The end of a CSI sequence whose parameters start at `from`: parameter bytes,
// intermediate bytes, then one final byte. A character outside them ends it early.
qsizetype csiEnd(const QString& text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && within(text.at(i).unicode(), 0x30, 0x3f))
        ++i;
    while (i < text.size() && within(text.at(i).unicode(), 0x20, 0x2f))
        ++i;
    if (i < text.size() && within(text.at(i).unicode(), 0x40, 0x7e))
        ++i;
    return i;
}

// The end of a control string whose body starts at `from`: past its terminator (BEL,
// ST as U+009C or as ESC and a backslash), or before an escape that starts something else.
qsizetype controlStringEnd(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0x07 || c == 0x9c)
            return i + 1;
        if (c == kEscape)
            return i + 1 < text.size() && text.at(i + 1) == u'\\' ? i + 2 : i;
    }
    return text.size();
}

bool opensControlString(char16_t c)
{
    return c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_';
}

// The end of the escape sequence at `at` (an ESC).
qsizetype escapeEnd(const QString& text, qsizetype at)
{
    if (at + 1 >= text.size())
        return at + 1;
    const char16_t next = text.at(at + 1).unicode();
    if (next == u'[')
        return csiEnd(text, at + 2);
    if (opensControlString(next))
        return controlStringEnd(text, at + 2);
    if (within(next, 0x20, 0x2f)) { // intermediates, then one final byte
        qsizetype i = at + 1;
        while (i < text.size() && within(text.at(i).unicode(), 0x20, 0x2f))
            ++i;
        return i < text.size() && within(text.at(i).unicode(), 0x30, 0x7e) ? i + 1 : i;
    }
    if (within(next, 0x30, 0x7e))
        return at + 2;
    return at + 1;
}

// Line feed, vertical tab, form feed, carriage return, next line and the line and
// paragraph separators.
bool breaksLine(char16_t c)
{
    return within(c, 0x0a, 0x0d) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == 0x00a0 || c == 0x3000;
}

// Characters that are not shown as themselves: controls, line breaks, the
// bidirectional controls and the invisible ones.
bool removed(char16_t c)
{
    return c < 0x20 || within(c, 0x7f, 0x9f) || c == 0x00ad || c == 0x061c || within(c, 0x200b, 0x200f)
        || within(c, 0x2028, 0x202e) || within(c, 0x2060, 0x2064) || within(c, 0x2066, 0x2069) || c == 0xfeff;
}

} // namespace

QString plainText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    // A run of line breaks between two words becomes one space; at either end, or
    // beside a space the text has already, it goes.
    bool broken = false;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        if (breaksLine(c)) {
            broken = true;
            ++i;
        } else if (c == kEscape) {
            i = escapeEnd(text, i);
        } else if (c == 0x9b) {
            i = csiEnd(text, i + 1);
        } else if (c == 0x90 || c == 0x98 || c == 0x9d || c == 0x9e || c == 0x9f) {
            i = controlStringEnd(text, i + 1);
        } else {
            if (!removed(c)) {
                if (broken && !out.isEmpty() && !isSpace(out.back().unicode()) && !isSpace(c))
                    out.append(u' ');
                broken = false;
                out.append(text.at(i));
            }
            ++i;
        }
    }
    return out;
}
