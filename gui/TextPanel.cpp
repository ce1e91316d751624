#include "gui/TextPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QTextFormat>

#include <algorithm>
#include <set>

namespace gui {

namespace {

// The gap between the frame and the text, as the toolkit's editors keep it.
constexpr int Margin = 4;
// A line longer than this is laid out in segments of about this size, each ending after
// a space when one lies near its end; a row never spans two segments.
constexpr qsizetype SegmentSize = 4096;
constexpr qsizetype SegmentLookBack = 256;

bool isWordSeparator(char16_t c)
{
    switch (c) {
    case '.': case ',': case '?': case '!': case '@': case '#': case '$': case ':': case ';':
    case '-': case '<': case '>': case '[': case ']': case '(': case ')': case '{': case '}':
    case '=': case '/': case '+': case '%': case '&': case '^': case '*': case '\'': case '"':
    case '`': case '~': case '|': case '\\':
        return true;
    default:
        return false;
    }
}

// What a character looks like on screen: controls and the characters a layout would take
// for breaks or objects get a visible sign of one unit, so positions stay the same.
QString displayed(QString text)
{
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

// Every LF and lone CR becomes CR LF.
QString withLineBreaks(QStringView text)
{
    QString result;
    result.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            result += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            result += u"\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

// Characters a key may type, as the toolkit's editors accept them.
bool isTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    if (event->modifiers() == Qt::ControlModifier
        || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

class TextPanelAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TextPanelAccessible(TextPanel *panel) : QAccessibleWidget(panel, QAccessible::EditableText) {}

    TextPanel *panel() const { return static_cast<TextPanel *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return panel()->text();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value)
            return QAccessibleWidget::setText(t, text);
        panel()->replaceRange(0, panel()->buffer().size(), text);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !panel()->hasSelection())
            return;
        *startOffset = int(std::min(panel()->cursorPosition(), panel()->anchorPosition()));
        *endOffset = int(std::max(panel()->cursorPosition(), panel()->anchorPosition()));
    }
    int selectionCount() const override { return panel()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            panel()->setCursorPosition(panel()->cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        panel()->setCursorPosition(startOffset);
        panel()->setCursorPosition(endOffset, TextPanel::Anchor::Keep);
    }
    int cursorPosition() const override { return int(panel()->cursorPosition()); }
    void setCursorPosition(int position) override { panel()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return panel()->buffer().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(panel()->buffer().size()); }
    QRect characterRect(int offset) const override
    {
        const QRect r = panel()->characterRect(offset);
        return r.isValid() ? QRect(panel()->mapToGlobal(r.topLeft()), r.size()) : QRect();
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(panel()->positionAt(panel()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        panel()->setCursorPosition(endIndex);
        panel()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override
    {
        panel()->replaceRange(startOffset, endOffset - startOffset, {});
    }
    void insertText(int offset, const QString &text) override { panel()->replaceRange(offset, 0, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        panel()->replaceRange(startOffset, endOffset - startOffset, text);
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(TextPanel::staticMetaObject.className()) && object && object->isWidgetType())
        return new TextPanelAccessible(static_cast<TextPanel *>(object));
    return nullptr;
}

} // namespace

TextPanel::TextPanel(QWidget *parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
}

TextPanel::~TextPanel() = default;

void TextPanel::setText(QString text)
{
    // A word being composed belongs to the old text.
    if (!m_preedit.isEmpty() && hasFocus())
        QGuiApplication::inputMethod()->reset();
    const QString before = QAccessible::isActive() ? m_buffer.text() : QString();
    m_buffer.setText(std::move(text));
    m_cursor = m_anchor = 0;
    m_preferredX = -1;
    m_top = Row();
    m_preedit.clear();
    m_undo.clear();
    m_redo.clear();
    m_merge = Merge::None;
    dropLayouts();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, before, m_buffer.text());
        QAccessible::updateAccessibility(&event);
    }
    update();
}

QString TextPanel::selectedText() const
{
    const qsizetype from = std::min(m_cursor, m_anchor);
    return m_buffer.mid(from, std::max(m_cursor, m_anchor) - from);
}

// Segments -------------------------------------------------------------------------------

qsizetype TextPanel::segmentCount(qsizetype line) const
{
    const qsizetype length = m_buffer.lineLength(line);
    return length <= SegmentSize ? 1 : (length + SegmentSize - 1) / SegmentSize;
}

qsizetype TextPanel::segmentStart(Segment segment) const
{
    const qsizetype lineStart = m_buffer.lineStart(segment.line);
    if (segment.index == 0)
        return lineStart;
    if (segment.index >= segmentCount(segment.line))
        return lineStart + m_buffer.lineLength(segment.line);
    // Each boundary depends only on the text near it, so any segment is found at once.
    const qsizetype target = lineStart + segment.index * SegmentSize;
    for (qsizetype at = target; at > target - SegmentLookBack; --at) {
        if (m_buffer.at(at - 1) == u' ')
            return at;
    }
    if (QChar::isLowSurrogate(m_buffer.at(target)) && QChar::isHighSurrogate(m_buffer.at(target - 1)))
        return target - 1;
    return target;
}

qsizetype TextPanel::segmentEnd(Segment segment) const
{
    return segmentStart({segment.line, segment.index + 1});
}

TextPanel::Segment TextPanel::segmentOf(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOf(position);
    const qsizetype count = segmentCount(line);
    if (count == 1)
        return {line, 0};
    const qsizetype offset = position - m_buffer.lineStart(line);
    Segment segment{line, std::min(offset / SegmentSize, count - 1)};
    if (segment.index + 1 < count && position >= segmentEnd(segment))
        ++segment.index;
    return segment;
}

int TextPanel::preeditShift(Segment segment, qsizetype position) const
{
    if (m_preedit.isEmpty() || position <= m_cursor || segmentOf(m_cursor) != segment)
        return 0;
    return int(m_preedit.size());
}

QTextLayout &TextPanel::layout(Segment segment) const
{
    std::unique_ptr<QTextLayout> &slot = m_layouts[segment];
    if (slot)
        return *slot;
    const qsizetype start = segmentStart(segment);
    slot = std::make_unique<QTextLayout>(displayed(m_buffer.mid(start, segmentEnd(segment) - start)), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(u' '));
    slot->setTextOption(option);
    slot->setCacheEnabled(true);
    if (!m_preedit.isEmpty() && segmentOf(m_cursor) == segment) {
        slot->setPreeditArea(int(m_cursor - start), m_preedit);
        QList<QTextLayout::FormatRange> formats;
        for (const QInputMethodEvent::Attribute &a : m_preeditAttributes) {
            if (a.type != QInputMethodEvent::TextFormat)
                continue;
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            if (format.isValid())
                formats.append({int(m_cursor - start) + a.start, a.length, format});
        }
        slot->setFormats(formats);
    }
    const qreal width = std::max(1, contentsRect().width() - 2 * Margin);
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

void TextPanel::dropLayouts()
{
    m_layouts.clear();
}

// Rows -----------------------------------------------------------------------------------

bool TextPanel::nextRow(Row &row) const
{
    if (row.row + 1 < layout(row.segment).lineCount()) {
        ++row.row;
    } else if (row.segment.index + 1 < segmentCount(row.segment.line)) {
        row = {{row.segment.line, row.segment.index + 1}, 0};
    } else if (row.segment.line + 1 < m_buffer.lineCount()) {
        row = {{row.segment.line + 1, 0}, 0};
    } else {
        return false;
    }
    return true;
}

bool TextPanel::previousRow(Row &row) const
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    Segment segment = row.segment;
    if (segment.index > 0)
        --segment.index;
    else if (segment.line > 0)
        segment = {segment.line - 1, segmentCount(segment.line - 1) - 1};
    else
        return false;
    row = {segment, layout(segment).lineCount() - 1};
    return true;
}

TextPanel::Row TextPanel::rowOf(qsizetype position) const
{
    const Segment segment = segmentOf(position);
    QTextLayout &l = layout(segment);
    const int at = int(position - segmentStart(segment)) + preeditShift(segment, position);
    const QTextLine line = l.lineForTextPosition(at);
    return {segment, line.isValid() ? line.lineNumber() : l.lineCount() - 1};
}

QPoint TextPanel::origin() const
{
    // The top margin shows only above the first row, as in the toolkit's editors.
    const int top = m_top.segment == Segment() ? Margin : 0;
    return contentsRect().topLeft() + QPoint(Margin, top);
}

int TextPanel::pageRows() const
{
    const qreal rowHeight = std::max<qreal>(1, textLine(m_top).height());
    return std::max(1, qCeil((contentsRect().height() - Margin) / rowHeight));
}

void TextPanel::clampTop()
{
    Row &top = m_top;
    if (top.segment.line >= m_buffer.lineCount())
        top = {{m_buffer.lineCount() - 1, 0}, 0};
    top.segment.index = std::min(top.segment.index, segmentCount(top.segment.line) - 1);
    top.row = std::clamp(top.row, 0, layout(top.segment).lineCount() - 1);
}

void TextPanel::ensureCaretVisible()
{
    clampTop();
    const Row caret = rowOf(m_cursor);
    if (caret < m_top) {
        m_top = caret;
        return;
    }
    const qreal available = contentsRect().height() - origin().y() + contentsRect().top();
    qreal y = 0;
    Row row = m_top;
    while (row < caret && y <= available) {
        y += textLine(row).height();
        nextRow(row);
    }
    if (row == caret && y + textLine(caret).height() <= available)
        return;
    // The caret's row goes to the bottom.
    Row top = caret;
    qreal height = textLine(caret).height();
    const qreal page = contentsRect().height();
    while (true) {
        Row above = top;
        if (!previousRow(above) || height + textLine(above).height() > page)
            break;
        height += textLine(above).height();
        top = above;
    }
    m_top = top;
}

void TextPanel::scrollRows(int rows)
{
    clampTop();
    for (; rows < 0; ++rows) {
        if (!previousRow(m_top))
            break;
    }
    for (; rows > 0; --rows) {
        // Stops once the last row has come into view.
        Row probe = m_top;
        qreal height = 0;
        bool more = true;
        while (more && height <= contentsRect().height()) {
            height += textLine(probe).height();
            more = nextRow(probe);
        }
        if (!more || !nextRow(m_top))
            break;
    }
    update();
}

// Caret movement -------------------------------------------------------------------------

qsizetype TextPanel::stepCharacter(qsizetype position, bool forward) const
{
    const qsizetype line = m_buffer.lineOf(position);
    const qsizetype lineStart = m_buffer.lineStart(line);
    const qsizetype length = m_buffer.lineLength(line);
    const qsizetype offset = position - lineStart;
    if (forward && offset >= length)
        return line + 1 < m_buffer.lineCount() ? m_buffer.lineStart(line + 1) : position;
    if (!forward && offset <= 0)
        return line > 0 ? lineStart - 2 : position;
    // Grapheme clusters are found in a window around the position.
    const qsizetype from = std::max<qsizetype>(0, offset - 64);
    const qsizetype to = std::min(length, offset + 64);
    QTextLayout window(m_buffer.mid(lineStart + from, to - from));
    const int at = int(offset - from);
    return lineStart + from + (forward ? window.nextCursorPosition(at) : window.previousCursorPosition(at));
}

qsizetype TextPanel::stepWord(qsizetype position, bool forward) const
{
    const qsizetype line = m_buffer.lineOf(position);
    const qsizetype lineStart = m_buffer.lineStart(line);
    const qsizetype length = m_buffer.lineLength(line);
    const qsizetype offset = position - lineStart;
    if (forward && offset >= length)
        return line + 1 < m_buffer.lineCount() ? m_buffer.lineStart(line + 1) : position;
    if (!forward && offset <= 0)
        return line > 0 ? lineStart - 2 : position;
    // A window that grows until the word's end lies inside it; a word longer than a
    // segment is crossed a segment's length at a time.
    for (qsizetype reach = 256;; reach *= 4) {
        if (reach > SegmentSize)
            return snap(forward ? lineStart + offset + SegmentSize : lineStart + offset - SegmentSize);
        if (forward) {
            const qsizetype to = std::min(length, offset + reach);
            QTextLayout window(m_buffer.mid(lineStart + offset, to - offset));
            const int step = window.nextCursorPosition(0, QTextLayout::SkipWords);
            if (offset + step < to || to == length)
                return lineStart + offset + step;
        } else {
            const qsizetype from = std::max<qsizetype>(0, offset - reach);
            QTextLayout window(m_buffer.mid(lineStart + from, offset - from));
            const int at = window.previousCursorPosition(int(offset - from), QTextLayout::SkipWords);
            if (at > 0 || from == 0)
                return lineStart + from + at;
        }
    }
}

qsizetype TextPanel::wordEnd(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOf(position);
    const qsizetype end = m_buffer.lineStart(line) + m_buffer.lineLength(line);
    if (position >= end)
        return position;
    if (isWordSeparator(m_buffer.at(position))) {
        ++position;
        while (position < end && isWordSeparator(m_buffer.at(position)))
            ++position;
    } else {
        while (position < end && !QChar::isSpace(m_buffer.at(position)) && !isWordSeparator(m_buffer.at(position)))
            ++position;
    }
    return position;
}

qsizetype TextPanel::wordStart(qsizetype position) const
{
    const qsizetype line = m_buffer.lineOf(position);
    const qsizetype start = m_buffer.lineStart(line);
    const qsizetype end = start + m_buffer.lineLength(line);
    if (position == start)
        return position;
    if (position == end
        && (QChar::isSpace(m_buffer.at(position - 1)) || isWordSeparator(m_buffer.at(position - 1))))
        return position;
    return stepWord(position < end ? position + 1 : position, false);
}

qsizetype TextPanel::rowStart(qsizetype position) const
{
    const Row row = rowOf(position);
    const int at = textLine(row).textStart();
    qsizetype result = segmentStart(row.segment) + at;
    if (preeditShift(row.segment, result))
        result -= m_preedit.size();
    return result;
}

qsizetype TextPanel::rowEnd(qsizetype position) const
{
    const Row row = rowOf(position);
    const QTextLine line = textLine(row);
    const qsizetype start = segmentStart(row.segment);
    qsizetype result = start + line.textStart() + line.textLength();
    if (preeditShift(row.segment, result))
        result -= m_preedit.size();
    result = std::min(result, segmentEnd(row.segment));
    // A row that wrapped at a space ends before it.
    Row next = row;
    const bool lastRowOfLine = !nextRow(next) || next.segment.line != row.segment.line;
    if (!lastRowOfLine && result > start && QChar::isSpace(m_buffer.at(result - 1)))
        --result;
    return result;
}

qsizetype TextPanel::verticalMove(qsizetype position, int rows)
{
    Row row = rowOf(position);
    if (m_preferredX < 0) {
        const int at = int(position - segmentStart(row.segment)) + preeditShift(row.segment, position);
        m_preferredX = qRound(textLine(row).cursorToX(at));
    }
    int moved = 0;
    for (; rows > 0 && nextRow(row); --rows)
        ++moved;
    for (; rows < 0 && previousRow(row); ++rows)
        ++moved;
    if (moved == 0)
        return position;
    const int at = textLine(row).xToCursor(m_preferredX);
    return segmentStart(row.segment) + at;
}

qsizetype TextPanel::snap(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.size());
    if (position > 0 && position < m_buffer.size()) {
        const char16_t before = m_buffer.at(position - 1);
        const char16_t after = m_buffer.at(position);
        if ((before == u'\r' && after == u'\n') || (QChar::isHighSurrogate(before) && QChar::isLowSurrogate(after)))
            return position - 1;
    }
    return position;
}

void TextPanel::setCursorPosition(qsizetype position, Anchor anchor)
{
    m_cursor = snap(position);
    if (anchor == Anchor::Move)
        m_anchor = m_cursor;
    m_preferredX = -1;
    m_merge = Merge::None;
    caretChanged();
}

void TextPanel::moveCaret(qsizetype position, bool select)
{
    const int preferredX = m_preferredX;
    setCursorPosition(position, select ? Anchor::Keep : Anchor::Move);
    m_preferredX = preferredX;
}

void TextPanel::caretChanged()
{
    ensureCaretVisible();
    restartBlink();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, int(m_cursor));
        QAccessible::updateAccessibility(&event);
    }
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    update();
}

void TextPanel::selectAll()
{
    m_anchor = 0;
    setCursorPosition(m_buffer.size(), Anchor::Keep);
}

bool TextPanel::handleMoveKey(QKeyEvent *event)
{
    enum class Move { NextChar, PreviousChar, NextWord, PreviousWord, NextLine, PreviousLine, NextPage,
                      PreviousPage, StartOfLine, EndOfLine, StartOfBlock, EndOfBlock, Start, End };
    struct Binding {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Move::NextChar, false},
        {QKeySequence::MoveToPreviousChar, Move::PreviousChar, false},
        {QKeySequence::MoveToNextWord, Move::NextWord, false},
        {QKeySequence::MoveToPreviousWord, Move::PreviousWord, false},
        {QKeySequence::MoveToNextLine, Move::NextLine, false},
        {QKeySequence::MoveToPreviousLine, Move::PreviousLine, false},
        {QKeySequence::MoveToNextPage, Move::NextPage, false},
        {QKeySequence::MoveToPreviousPage, Move::PreviousPage, false},
        {QKeySequence::MoveToStartOfLine, Move::StartOfLine, false},
        {QKeySequence::MoveToEndOfLine, Move::EndOfLine, false},
        {QKeySequence::MoveToStartOfBlock, Move::StartOfBlock, false},
        {QKeySequence::MoveToEndOfBlock, Move::EndOfBlock, false},
        {QKeySequence::MoveToStartOfDocument, Move::Start, false},
        {QKeySequence::MoveToEndOfDocument, Move::End, false},
        {QKeySequence::SelectNextChar, Move::NextChar, true},
        {QKeySequence::SelectPreviousChar, Move::PreviousChar, true},
        {QKeySequence::SelectNextWord, Move::NextWord, true},
        {QKeySequence::SelectPreviousWord, Move::PreviousWord, true},
        {QKeySequence::SelectNextLine, Move::NextLine, true},
        {QKeySequence::SelectPreviousLine, Move::PreviousLine, true},
        {QKeySequence::SelectNextPage, Move::NextPage, true},
        {QKeySequence::SelectPreviousPage, Move::PreviousPage, true},
        {QKeySequence::SelectStartOfLine, Move::StartOfLine, true},
        {QKeySequence::SelectEndOfLine, Move::EndOfLine, true},
        {QKeySequence::SelectStartOfBlock, Move::StartOfBlock, true},
        {QKeySequence::SelectEndOfBlock, Move::EndOfBlock, true},
        {QKeySequence::SelectStartOfDocument, Move::Start, true},
        {QKeySequence::SelectEndOfDocument, Move::End, true},
    };
    const auto found = std::find_if(std::begin(bindings), std::end(bindings),
                                    [&](const Binding &b) { return event->matches(b.key); });
    if (found == std::end(bindings))
        return false;

    const bool select = found->select;
    const qsizetype start = std::min(m_cursor, m_anchor);
    const qsizetype end = std::max(m_cursor, m_anchor);
    const qsizetype line = m_buffer.lineOf(m_cursor);
    qsizetype target = m_cursor;
    switch (found->move) {
    case Move::NextChar:
        target = hasSelection() && !select ? end : stepCharacter(m_cursor, true);
        break;
    case Move::PreviousChar:
        target = hasSelection() && !select ? start : stepCharacter(m_cursor, false);
        break;
    case Move::NextWord: target = stepWord(m_cursor, true); break;
    case Move::PreviousWord: target = stepWord(m_cursor, false); break;
    case Move::NextLine: target = verticalMove(m_cursor, 1); break;
    case Move::PreviousLine: target = verticalMove(m_cursor, -1); break;
    case Move::NextPage:
    case Move::PreviousPage: {
        const int rows = pageRows() * (found->move == Move::NextPage ? 1 : -1);
        target = verticalMove(m_cursor, rows);
        scrollRows(rows);
        break;
    }
    case Move::StartOfLine: target = rowStart(m_cursor); break;
    case Move::EndOfLine: target = rowEnd(m_cursor); break;
    case Move::StartOfBlock: target = m_buffer.lineStart(line); break;
    case Move::EndOfBlock: target = m_buffer.lineStart(line) + m_buffer.lineLength(line); break;
    case Move::Start: target = 0; break;
    case Move::End: target = m_buffer.size(); break;
    }
    const bool vertical = found->move == Move::NextLine || found->move == Move::PreviousLine
        || found->move == Move::NextPage || found->move == Move::PreviousPage;
    if (vertical)
        moveCaret(target, select);
    else
        setCursorPosition(target, select ? Anchor::Keep : Anchor::Move);
    return true;
}

// Editing --------------------------------------------------------------------------------

void TextPanel::edit(qsizetype position, qsizetype length, QStringView text, Merge merge)
{
    if (length == 0 && text.isEmpty())
        return;
    const QString removed = m_buffer.mid(position, length);
    bool merged = false;
    if (merge != Merge::None && merge == m_merge && !m_undo.empty()) {
        Edit &last = m_undo.back();
        switch (merge) {
        case Merge::Typing:
            // Typing is undone a word at a time: a word with the spaces after it.
            if (last.position + last.inserted.size() == position && length == 0
                && !(QChar::isSpace(last.inserted.back().unicode()) && !text.front().isSpace())) {
                last.inserted += text;
                merged = true;
            }
            break;
        case Merge::Backspace:
            if (text.isEmpty() && position + length == last.position && last.inserted.isEmpty()) {
                last.position = position;
                last.removed.prepend(removed);
                merged = true;
            }
            break;
        case Merge::Delete:
            if (text.isEmpty() && position == last.position && last.inserted.isEmpty()) {
                last.removed += removed;
                merged = true;
            }
            break;
        case Merge::None:
            break;
        }
    }
    if (!merged)
        m_undo.push_back({position, removed, text.toString(), m_cursor, m_anchor});
    m_redo.clear();
    replaceInBuffer(position, length, text);
    m_cursor = m_anchor = snap(position + text.size());
    m_merge = merge;
    m_preferredX = -1;
    if (QAccessible::isActive()) {
        if (!removed.isEmpty()) {
            QAccessibleTextRemoveEvent event(this, int(position), removed);
            QAccessible::updateAccessibility(&event);
        }
        if (!text.isEmpty()) {
            QAccessibleTextInsertEvent event(this, int(position), text.toString());
            QAccessible::updateAccessibility(&event);
        }
    }
    textChanged();
}

void TextPanel::replaceInBuffer(qsizetype position, qsizetype length, QStringView text)
{
    // The lines the edit touches, with a unit on either side: a CR LF may be split or
    // joined at its ends. Layouts of the lines before stay, those after move with their lines.
    const qsizetype firstLine = m_buffer.lineOf(std::max<qsizetype>(position - 1, 0));
    const qsizetype lastLine = m_buffer.lineOf(std::min(position + length + 1, m_buffer.size()));
    const qsizetype linesBefore = m_buffer.lineCount();
    m_buffer.replace(position, length, text);
    const qsizetype shift = m_buffer.lineCount() - linesBefore;

    std::map<Segment, std::unique_ptr<QTextLayout>> kept;
    for (auto &[segment, layout] : m_layouts) {
        if (segment.line < firstLine)
            kept.emplace(segment, std::move(layout));
        else if (segment.line > lastLine)
            kept.emplace(Segment{segment.line + shift, segment.index}, std::move(layout));
    }
    m_layouts = std::move(kept);
    if (m_top.segment.line > lastLine)
        m_top.segment.line += shift;
}

void TextPanel::textChanged()
{
    caretChanged();
}

void TextPanel::removeSelection(Merge merge)
{
    const qsizetype start = std::min(m_cursor, m_anchor);
    edit(start, std::max(m_cursor, m_anchor) - start, {}, merge);
}

void TextPanel::insertText(QStringView text)
{
    const qsizetype start = std::min(m_cursor, m_anchor);
    edit(start, std::max(m_cursor, m_anchor) - start, withLineBreaks(text), Merge::None);
}

void TextPanel::replaceRange(qsizetype position, qsizetype length, QStringView text)
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.size());
    length = std::clamp<qsizetype>(length, 0, m_buffer.size() - position);
    edit(position, length, withLineBreaks(text), Merge::None);
}

void TextPanel::copy() const
{
    if (!hasSelection())
        return;
    // Other programs expect LF between lines on the clipboard.
    QString text = selectedText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TextPanel::cut()
{
    if (!hasSelection())
        return;
    copy();
    removeSelection();
}

void TextPanel::paste()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (!text.isEmpty())
        insertText(text);
}

void TextPanel::updatePrimarySelection() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!hasSelection() || !clipboard->supportsSelection())
        return;
    QString text = selectedText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    clipboard->setText(text, QClipboard::Selection);
}

void TextPanel::undo()
{
    replay(History::Undo);
}

void TextPanel::redo()
{
    replay(History::Redo);
}

// Takes the last edit of one history back (undo) or again (redo) and hands it to the
// other history.
void TextPanel::replay(History direction)
{
    std::vector<Edit> &from = direction == History::Undo ? m_undo : m_redo;
    std::vector<Edit> &to = direction == History::Undo ? m_redo : m_undo;
    if (from.empty())
        return;
    Edit e = std::move(from.back());
    from.pop_back();
    const QString &gone = direction == History::Undo ? e.inserted : e.removed;
    const QString &back = direction == History::Undo ? e.removed : e.inserted;
    replaceInBuffer(e.position, gone.size(), back);
    m_cursor = m_anchor = snap(e.position + back.size());
    to.push_back(std::move(e));
    m_merge = Merge::None;
    m_preferredX = -1;
    textChanged();
}

// Geometry -------------------------------------------------------------------------------

QRect TextPanel::characterRect(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, m_buffer.size());
    const Row target = rowOf(position);
    const QPoint o = origin();
    // The row's top, counted from the first row on screen; a caret far off screen has none.
    qreal y = 0;
    Row row = m_top;
    int steps = 0;
    const int limit = 4 * pageRows() + 8;
    while (row < target && steps++ < limit) {
        y += textLine(row).height();
        nextRow(row);
    }
    while (target < row && steps++ < limit) {
        previousRow(row);
        y -= textLine(row).height();
    }
    if (row != target)
        return {};
    const QTextLine line = textLine(target);
    int at = int(position - segmentStart(target.segment)) + preeditShift(target.segment, position);
    if (position == m_cursor && !m_preedit.isEmpty())
        at += m_preeditCursor;
    const int x = qRound(line.cursorToX(at));
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    return QRect(o.x() + x, o.y() + qRound(y), width, qCeil(line.height()));
}

QRect TextPanel::cursorRect() const
{
    return characterRect(m_cursor);
}

qsizetype TextPanel::positionAt(QPoint point) const
{
    const QPoint o = origin();
    const qreal y = point.y() - o.y();
    if (y < 0)
        return segmentStart(m_top.segment) + textLine(m_top).textStart();
    Row row = m_top;
    qreal top = 0;
    const int limit = 4 * pageRows() + 8;
    for (int steps = 0; steps < limit; ++steps) {
        const qreal height = textLine(row).height();
        if (y < top + height)
            break;
        Row next = row;
        if (!nextRow(next))
            return m_buffer.size(); // below the text
        top += height;
        row = next;
    }
    int at = textLine(row).xToCursor(point.x() - o.x());
    const Segment segment = row.segment;
    const qsizetype start = segmentStart(segment);
    if (!m_preedit.isEmpty() && segmentOf(m_cursor) == segment) {
        const int caret = int(m_cursor - start);
        if (at > caret)
            at = std::max(caret, at - int(m_preedit.size()));
    }
    return snap(start + at);
}

// Events ---------------------------------------------------------------------------------

bool TextPanel::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The editing keys belong to the panel, not to shortcuts of the window.
        auto *key = static_cast<QKeyEvent *>(event);
        static const QKeySequence::StandardKey ours[] = {
            QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
            QKeySequence::Redo, QKeySequence::SelectAll, QKeySequence::Delete,
            QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
            QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
            QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
            QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
        if (std::any_of(std::begin(ours), std::end(ours), [&](auto k) { return key->matches(k); })
            || (key->modifiers() == Qt::NoModifier && key->key() < Qt::Key_Escape)) {
            event->accept();
            return true;
        }
    }
    return QFrame::event(event);
}

void TextPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    clampTop();

    const QPoint o = origin();
    const int bottom = contentsRect().bottom() + 1;
    const qsizetype selectionStart = std::min(m_cursor, m_anchor);
    const qsizetype selectionEnd = std::max(m_cursor, m_anchor);
    const Segment caretSegment = segmentOf(m_cursor);
    const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);

    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));

    std::set<Segment> shown;
    Segment segment = m_top.segment;
    qreal y = o.y() - textLine(m_top).y();
    while (true) {
        QTextLayout &l = layout(segment);
        shown.insert(segment);
        const qsizetype start = segmentStart(segment);
        const qsizetype end = segmentEnd(segment);
        QList<QTextLayout::FormatRange> selections;
        if (selectionStart < end && selectionEnd > start) {
            const qsizetype from = std::max(selectionStart, start);
            const qsizetype to = std::min(selectionEnd, end);
            const int a = int(from - start) + preeditShift(segment, from);
            const int b = int(to - start) + preeditShift(segment, to);
            selections.append({a, b - a, selected});
        }
        l.draw(&painter, QPointF(o.x(), y), selections);
        if (segment == caretSegment && hasFocus() && m_caretShown) {
            int at = int(m_cursor - start) + m_preeditCursor * !m_preedit.isEmpty();
            l.drawCursor(&painter, QPointF(o.x(), y), at, cursorWidth);
        }
        const int lines = l.lineCount();
        y += lines ? l.lineAt(lines - 1).y() + l.lineAt(lines - 1).height() : 0;
        if (y >= bottom)
            break;
        if (segment.index + 1 < segmentCount(segment.line))
            ++segment.index;
        else if (segment.line + 1 < m_buffer.lineCount())
            segment = {segment.line + 1, 0};
        else
            break;
    }
    // Layouts are kept while their rows are on screen.
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (shown.count(it->first) || it->first == caretSegment)
            ++it;
        else
            it = m_layouts.erase(it);
    }
}

void TextPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    dropLayouts();
}

void TextPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        dropLayouts();
        update();
    }
}

void TextPanel::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    event->accept();
    // The primary selection follows a selection once it is made, not each step of it.
    if (handleMoveKey(event)) {
        updatePrimarySelection();
        return;
    }

    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        updatePrimarySelection();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (key == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier)) {
        if (hasSelection()) {
            removeSelection();
        } else if (m_cursor > 0) {
            const qsizetype line = m_buffer.lineOf(m_cursor);
            qsizetype length = 1;
            if (m_cursor == m_buffer.lineStart(line))
                length = 2; // the CR LF before
            else if (m_cursor >= 2 && QChar::isLowSurrogate(m_buffer.at(m_cursor - 1))
                     && QChar::isHighSurrogate(m_buffer.at(m_cursor - 2)))
                length = 2;
            edit(m_cursor - length, length, {}, Merge::Backspace);
        }
    } else if (event->matches(QKeySequence::Delete)) {
        if (hasSelection())
            removeSelection();
        else
            edit(m_cursor, stepCharacter(m_cursor, true) - m_cursor, {}, Merge::Delete);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (!hasSelection())
            m_anchor = stepWord(m_cursor, false);
        removeSelection();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (!hasSelection())
            m_anchor = stepWord(m_cursor, true);
        removeSelection();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter)
               && !(modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier))) {
        const qsizetype start = std::min(m_cursor, m_anchor);
        edit(start, std::max(m_cursor, m_anchor) - start, u"\r\n", Merge::None);
    } else if (isTypedText(event)) {
        const qsizetype start = std::min(m_cursor, m_anchor);
        const qsizetype length = std::max(m_cursor, m_anchor) - start;
        edit(start, length, event->text(), length ? Merge::None : Merge::Typing);
    } else {
        event->ignore();
    }
}

void TextPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton)
        return; // pastes on release
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    const qsizetype position = positionAt(point);
    const bool tripleClick = m_doubleClickTime.isValid()
        && m_doubleClickTime.elapsed() < QApplication::doubleClickInterval()
        && (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance();
    m_doubleClickTime.invalidate();
    m_selecting = true;
    if (tripleClick) {
        const qsizetype line = m_buffer.lineOf(position);
        m_unit = Unit::Line;
        m_unitAnchorStart = m_buffer.lineStart(line);
        m_unitAnchorEnd = line + 1 < m_buffer.lineCount() ? m_buffer.lineStart(line + 1)
                                                          : m_unitAnchorStart + m_buffer.lineLength(line);
        m_anchor = m_unitAnchorStart;
        setCursorPosition(m_unitAnchorEnd, Anchor::Keep);
        return;
    }
    m_unit = Unit::Character;
    setCursorPosition(position, event->modifiers() & Qt::ShiftModifier ? Anchor::Keep : Anchor::Move);
}

void TextPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const qsizetype position = positionAt(event->position().toPoint());
    switch (m_unit) {
    case Unit::Character:
        setCursorPosition(position, Anchor::Keep);
        break;
    case Unit::Word:
        if (position >= m_unitAnchorStart) {
            m_anchor = m_unitAnchorStart;
            setCursorPosition(std::max(wordEnd(position), m_unitAnchorEnd), Anchor::Keep);
        } else {
            m_anchor = m_unitAnchorEnd;
            setCursorPosition(wordStart(position), Anchor::Keep);
        }
        break;
    case Unit::Line: {
        const qsizetype line = m_buffer.lineOf(position);
        if (position >= m_unitAnchorStart) {
            m_anchor = m_unitAnchorStart;
            setCursorPosition(line + 1 < m_buffer.lineCount() ? m_buffer.lineStart(line + 1) : m_buffer.size(),
                              Anchor::Keep);
        } else {
            m_anchor = m_unitAnchorEnd;
            setCursorPosition(m_buffer.lineStart(line), Anchor::Keep);
        }
        break;
    }
    }
}

void TextPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return;
        const QString text = clipboard->text(QClipboard::Selection);
        setCursorPosition(positionAt(event->position().toPoint()));
        if (!text.isEmpty())
            insertText(text);
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        updatePrimarySelection();
    }
}

void TextPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const qsizetype position = positionAt(event->position().toPoint());
    setCursorPosition(position);
    if (m_buffer.lineLength(m_buffer.lineOf(position)) > 0) {
        setCursorPosition(wordStart(position));
        setCursorPosition(wordEnd(m_cursor), Anchor::Keep);
    }
    m_unit = Unit::Word;
    m_unitAnchorStart = std::min(m_cursor, m_anchor);
    m_unitAnchorEnd = std::max(m_cursor, m_anchor);
    m_selecting = true;
    m_doubleClickTime.start();
    m_doubleClickPoint = event->position().toPoint();
    updatePrimarySelection();
}

void TextPanel::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->ignore();
        return;
    }
    scrollRows(-steps * QApplication::wheelScrollLines());
    event->accept();
}

void TextPanel::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    restartBlink();
    update();
}

void TextPanel::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    m_blink.stop();
    update();
}

void TextPanel::restartBlink()
{
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void TextPanel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_blink.timerId())
        return QFrame::timerEvent(event);
    m_caretShown = !m_caretShown;
    update(cursorRect());
}

QMenu *TextPanel::createContextMenu()
{
    auto *menu = new QMenu(this);
    auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled, auto action) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!shortcut.isEmpty())
            label += u'\t' + shortcut;
        QAction *a = menu->addAction(label, this, action);
        a->setEnabled(enabled);
        return a;
    };
    const bool clipboardHasText = !QGuiApplication::clipboard()->text(QClipboard::Clipboard).isEmpty();
    add("&Undo", QKeySequence::Undo, isUndoAvailable(), [this] { undo(); })->setObjectName(QStringLiteral("edit-undo"));
    add("&Redo", QKeySequence::Redo, isRedoAvailable(), [this] { redo(); })->setObjectName(QStringLiteral("edit-redo"));
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, hasSelection(), [this] { cut(); })->setObjectName(QStringLiteral("edit-cut"));
    add("&Copy", QKeySequence::Copy, hasSelection(), [this] { copy(); })->setObjectName(QStringLiteral("edit-copy"));
    add("&Paste", QKeySequence::Paste, clipboardHasText, [this] { paste(); })->setObjectName(QStringLiteral("edit-paste"));
    add("Delete", QKeySequence::UnknownKey, hasSelection(), [this] { removeSelection(); })
        ->setObjectName(QStringLiteral("edit-delete"));
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !m_buffer.isEmpty(), [this] { selectAll(); })
        ->setObjectName(QStringLiteral("select-all"));
    return menu;
}

void TextPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // From the keyboard, the menu opens at the caret.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(cursorRect().bottomLeft())
                                                                      : event->globalPos();
    menu->popup(at);
}

void TextPanel::inputMethodEvent(QInputMethodEvent *event)
{
    const bool hadPreedit = !m_preedit.isEmpty();
    m_preedit.clear();
    if (!event->commitString().isEmpty() || event->replacementLength()) {
        qsizetype start = std::min(m_cursor, m_anchor);
        qsizetype length = std::max(m_cursor, m_anchor) - start;
        if (event->replacementLength() || event->replacementStart()) {
            start = std::clamp<qsizetype>(m_cursor + event->replacementStart(), 0, m_buffer.size());
            length = std::min<qsizetype>(event->replacementLength(), m_buffer.size() - start);
        }
        edit(start, length, withLineBreaks(event->commitString()), length ? Merge::None : Merge::Typing);
    }
    m_preedit = event->preeditString();
    m_preeditAttributes = event->attributes();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor)
            m_preeditCursor = a.start;
    }
    if (hadPreedit || !m_preedit.isEmpty()) {
        dropLayouts();
        ensureCaretVisible();
        update();
    }
    event->accept();
}

QVariant TextPanel::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The text around the caret: its line, or a part of a very long one.
    const qsizetype line = m_buffer.lineOf(m_cursor);
    const qsizetype lineStart = m_buffer.lineStart(line);
    const qsizetype from = std::max(lineStart, m_cursor - 512);
    const qsizetype to = std::min(lineStart + m_buffer.lineLength(line), m_cursor + 512);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return cursorRect();
    case Qt::ImFont:
        return font();
    case Qt::ImSurroundingText:
        return m_buffer.mid(from, to - from);
    case Qt::ImCursorPosition:
        return int(m_cursor - from);
    case Qt::ImAnchorPosition:
        return int(std::clamp(m_anchor, from, to) - from);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImTextBeforeCursor:
        return m_buffer.mid(from, m_cursor - from);
    case Qt::ImTextAfterCursor:
        return m_buffer.mid(m_cursor, to - m_cursor);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QFrame::inputMethodQuery(query);
    }
}

} // namespace gui
