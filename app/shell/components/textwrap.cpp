#include "shell/components/textwrap.h"

#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace {

// Lays the text out as a Text item drawn by Qt's own renderer does: design metrics,
// breaking at word boundaries or, where none fits, anywhere.
struct Layout {
    Layout(const QString& text, const QFont& font, qreal width) : layout(text, font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
    }
    QTextLayout layout;
};

int lineCount(const QString& text, const QFont& font, qreal width)
{
    return Layout(text, font, width).layout.lineCount();
}

const QString& marks()
{
    static const QString marks = QStringLiteral("。，、；：！？·）」』,.;:!?)");
    return marks;
}

// A line may end before `at` without cutting a word or a phrase apart: after a space
// or a mark, and never so that the next line starts with a mark.
bool softBreakBefore(const QString& text, int at)
{
    if (at <= 0 || at >= text.size() || !(text.at(at - 1).isSpace() || marks().contains(text.at(at - 1))))
        return false;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at == text.size() || !marks().contains(text.at(at));
}

// Every line but the last ends at a soft break, and the last is no shorter than a
// third of the width.
bool breaksWell(const QString& text, const QFont& font, qreal width)
{
    const Layout laid(text, font, width);
    const int count = laid.layout.lineCount();
    for (int i = 0; i + 1 < count; ++i) {
        const QTextLine line = laid.layout.lineAt(i);
        if (!softBreakBefore(text, line.textStart() + line.textLength()))
            return false;
    }
    return count == 0 || laid.layout.lineAt(count - 1).naturalTextWidth() >= width / 3;
}

} // namespace

qreal TextWrap::balancedWidth(const QString& text, const QFont& font, qreal maxWidth)
{
    if (text.isEmpty() || !(maxWidth > 0))
        return std::max<qreal>(maxWidth, 0);
    const qreal natural = std::ceil(Layout(text, font, 1e6).layout.lineAt(0).naturalTextWidth());
    if (natural <= maxWidth)
        return natural;

    // The narrowest whole width with as few lines as the whole width gives.
    const int lines = lineCount(text, font, maxWidth);
    int high = int(std::floor(maxWidth));
    if (lineCount(text, font, high) > lines)
        return maxWidth;
    int low = int(std::floor(natural / lines));
    while (low > 0 && lineCount(text, font, low) <= lines)
        low /= 2;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (lineCount(text, font, middle) <= lines ? high : low) = middle;
    }
    // Up to a quarter wider, where that lets the lines end at soft breaks.
    const int widest = std::min(int(std::floor(maxWidth)), high + high / 4);
    for (int width = high; width <= widest; ++width) {
        if (lineCount(text, font, width) == lines && breaksWell(text, font, width))
            return width;
    }
    return high;
}

QStringList TextWrap::lines(const QString& text, const QFont& font, qreal width)
{
    const Layout laid(text, font, width);
    QStringList result;
    for (int i = 0; i < laid.layout.lineCount(); ++i) {
        const QTextLine line = laid.layout.lineAt(i);
        result.append(text.mid(line.textStart(), line.textLength()));
    }
    return result;
}
