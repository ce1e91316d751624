/*
 * Splits each line into segments of bounded length and keeps one wrapped QTextLayout per segment,
 * built on first request. The segment functions compute boundaries from the text on each call, so
 * no table of them needs updating. The preedit is laid out at the caret without being in the
 * buffer, and toDisplay, caretToDisplay and toText convert between the two countings. apply,
 * setPreedit and keepOnly drop layouts, so a reference from layout must not be held across them.
 */
#include "editor/LayoutCache.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <algorithm>

namespace editor {

namespace {

// What a character looks like on screen: controls and the characters a layout would take
// for breaks or objects get a visible sign of one unit, so positions stay the same.
QString displayed(QString text)
{
    // Each sign is one UTF-16 unit for one: 0x1B becomes 0x241B. Tab is left alone so that the
    // layout's tab stops apply.
    auto sign = [](char16_t c) -> char16_t {
        if (c < 0x20 && c != u'\t')
            return char16_t(0x2400 + c);
        switch (c) {
        case 0x7F: return 0x2421;
        case 0x2028: return 0x21B5;
        case 0x2029: return 0x00B6;
        case 0xFDD0: case 0xFDD1: case 0xFFFC: return 0xFFFD;
        default: return c;
        }
    };
    const QStringView view(text);
    if (std::none_of(view.begin(), view.end(), [&](QChar c) { return sign(c.unicode()) != c.unicode(); }))
        return text;
    for (QChar &c : text)
        c = QChar(sign(c.unicode()));
    return text;
}

} // namespace

LayoutCache::LayoutCache(const TextDocument &document, const Surface &surface)
    : m_document(document), m_surface(surface)
{
}

qsizetype LayoutCache::segmentCount(qsizetype line) const
{
    const qsizetype length = buffer().lineLength(line);
    return length <= SegmentSize ? 1 : (length + SegmentSize - 1) / SegmentSize;
}

qsizetype LayoutCache::segmentStart(Segment segment) const
{
    const TextBuffer &text = buffer();
    const qsizetype lineStart = text.lineStart(segment.line);
    if (segment.index == 0)
        return lineStart;
    if (segment.index >= segmentCount(segment.line))
        return lineStart + text.lineLength(segment.line);
    // Each boundary depends only on the text near it, so any segment is found at once.
    const qsizetype target = lineStart + segment.index * SegmentSize;
    // Cuts after the nearest space before the target, leaving the space in the earlier segment.
    // Boundaries therefore move back from the target or stay, which segmentOf relies on.
    for (qsizetype at = target; at > target - SegmentLookBack; --at) {
        if (text.at(at - 1) == u' ')
            return at;
    }
    // Without a space nearby the cut falls at the target, or one unit earlier where it would split
    // a surrogate pair.
    if (QChar::isLowSurrogate(text.at(target)) && QChar::isHighSurrogate(text.at(target - 1)))
        return target - 1;
    return target;
}

qsizetype LayoutCache::segmentEnd(Segment segment) const
{
    return segmentStart({segment.line, segment.index + 1});
}

Segment LayoutCache::segmentOf(qsizetype position) const
{
    const qsizetype line = buffer().lineOf(position);
    const qsizetype count = segmentCount(line);
    if (count == 1)
        return {line, 0};
    const qsizetype offset = position - buffer().lineStart(line);
    // The division can come out one too low, since a boundary may lie before its multiple of
    // SegmentSize; the next step corrects that. The minimum handles the end of a line of exactly
    // two segments, where the division gives 2 but the last index is 1.
    Segment segment{line, std::min(offset / SegmentSize, count - 1)};
    if (segment.index + 1 < count && position >= segmentEnd(segment))
        ++segment.index;
    return segment;
}

bool LayoutCache::preeditIn(Segment segment) const
{
    return !m_preedit.isEmpty() && segmentOf(m_document.cursor()) == segment;
}

int LayoutCache::toDisplay(Segment segment, qsizetype position) const
{
    const int at = int(position - segmentStart(segment));
    // With the segment at 100, the caret at 105 and a preedit of 3, position 107 shows at 10,
    // while 105 stays at 5, in front of the preedit.
    if (position > m_document.cursor() && preeditIn(segment))
        return at + int(m_preedit.size());
    return at;
}

int LayoutCache::caretToDisplay(Segment segment, qsizetype position) const
{
    const int at = toDisplay(segment, position);
    return position == m_document.cursor() && preeditIn(segment) ? at + m_preeditCursor : at;
}

qsizetype LayoutCache::toText(Segment segment, int position) const
{
    const qsizetype start = segmentStart(segment);
    if (preeditIn(segment)) {
        const int caret = int(m_document.cursor() - start);
        // Positions inside the preedit fall back to the caret: with the caret at 5 and a preedit
        // of 3, 7 gives 5 and 10 gives 7.
        if (position > caret)
            position = std::max(caret, position - int(m_preedit.size()));
    }
    return std::min(start + position, segmentEnd(segment));
}

QTextLayout &LayoutCache::layout(Segment segment) const
{
    // A stored layout is returned as it is, with the font and width read when it was built.
    std::unique_ptr<QTextLayout> &slot = m_layouts[segment];
    if (slot)
        return *slot;
    const qsizetype start = segmentStart(segment);
    const QFont font = m_surface.font();
    slot = std::make_unique<QTextLayout>(displayed(buffer().mid(start, segmentEnd(segment) - start)), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(u' '));
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
    if (preeditIn(segment)) {
        const int caret = int(m_document.cursor() - start);
        slot->setPreeditArea(caret, m_preedit);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
        // The ranges count from the preedit's start, but the layout counts from the segment's.
        for (QTextLayout::FormatRange &range : formats)
            range.start += caret;
        slot->setFormats(formats);
    }
    const qreal width = std::max(1, m_surface.area().width() - 2 * TextMargin);
    slot->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = slot->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    slot->endLayout();
    return *slot;
}

void LayoutCache::setPreedit(const QString &text, int cursor, const QList<QTextLayout::FormatRange> &formats)
{
    if (text.isEmpty() && m_preedit.isEmpty())
        return;
    // Only the caret's segment shows it.
    m_layouts.erase(segmentOf(m_document.cursor()));
    m_preedit = text;
    m_preeditCursor = cursor;
    m_preeditFormats = formats;
}

void LayoutCache::apply(const Change &change)
{
    if (change.kind == Change::Kind::Reset) {
        // The preedit, which belongs to the old text, is the controller's to forget.
        m_layouts.clear();
        return;
    }
    if (!change.textChanged()) {
        // A preedit moves with the caret.
        if (!m_preedit.isEmpty())
            m_layouts.clear();
        return;
    }
    // Layouts of the lines before stay, those after move with their lines.
    std::map<Segment, std::unique_ptr<QTextLayout>> kept;
    for (auto &[segment, layout] : m_layouts) {
        if (segment.line < change.firstLine)
            kept.emplace(segment, std::move(layout));
        else if (segment.line > change.lastLine)
            kept.emplace(Segment{segment.line + change.lineShift, segment.index}, std::move(layout));
    }
    m_layouts = std::move(kept);
    if (!m_preedit.isEmpty())
        m_layouts.erase(segmentOf(m_document.cursor()));
}

void LayoutCache::keepOnly(const std::set<Segment> &shown)
{
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        if (shown.count(it->first))
            ++it;
        else
            it = m_layouts.erase(it);
    }
}

} // namespace editor
