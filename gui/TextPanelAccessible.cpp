#include "gui/TextPanelAccessible.h"

#include "gui/TextPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontInfo>
#include <QPalette>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace gui {

namespace {

// A piece of the text around an offset, on which the toolkit's own rules find the
// character, word, sentence and line around it. Those rules read the whole text they are
// given (and the panel's text may be a gigabyte); given this piece, their cost does not
// grow with the text.
class TextWindow : public QAccessibleTextInterface {
public:
    TextWindow(QString text, int cursor) : m_text(std::move(text)), m_cursor(cursor) {}

    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return m_cursor; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        // At the end of the text the toolkit's search for the end of a word or sentence
        // never stops; the item there ends with the text.
        if ((offset == -1 || offset == m_text.size()) && !m_text.isEmpty()
            && (boundary == QAccessible::WordBoundary || boundary == QAccessible::SentenceBoundary)) {
            QTextBoundaryFinder finder(boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                             : QTextBoundaryFinder::Sentence,
                                       m_text);
            finder.toEnd();
            const auto ends = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
            while (!(finder.boundaryReasons() & ends) && finder.toPreviousBoundary() > 0) {
            }
            *startOffset = int(std::max<qsizetype>(finder.position(), 0));
            *endOffset = int(m_text.size());
            return m_text.mid(*startOffset);
        }
        return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
    }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString m_text;
    int m_cursor;
};

class TextPanelAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TextPanelAccessible(TextPanel *panel) : QAccessibleWidget(panel, QAccessible::EditableText) {}

    TextPanel *panel() const { return static_cast<TextPanel *>(widget()); }
    const editor::TextDocument &document() const { return panel()->document(); }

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
        panel()->replaceRange(0, document().size(), text);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !document().hasSelection())
            return;
        *startOffset = int(document().selectionStart());
        *endOffset = int(document().selectionEnd());
    }
    int selectionCount() const override { return document().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            panel()->setCursorPosition(document().cursor());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        panel()->setCursorPosition(startOffset);
        panel()->setCursorPosition(endOffset, TextPanel::Anchor::Keep);
    }
    int cursorPosition() const override { return int(document().cursor()); }
    void setCursorPosition(int position) override { panel()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return document().buffer().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override
    {
        return aroundOffset(Around::Before, offset, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override
    {
        return aroundOffset(Around::After, offset, boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        return aroundOffset(Around::At, offset, boundary, startOffset, endOffset);
    }
    int characterCount() const override { return int(document().size()); }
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
    // The whole text has one font and one colour. Its runs are still cut at line ends, as
    // the toolkit's editors cut them at paragraphs: each line's text is a run, its line
    // break another. A reader speaks a line by the runs that cover it, so a run holds the
    // offset asked for and never reaches beyond the line.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const editor::TextDocument &doc = document();
        const editor::TextBuffer &buffer = doc.buffer();
        if (offset == -2)
            offset = int(doc.cursor());
        // At the end of the text the run is that of its last character.
        if (offset == -1 || offset == doc.size())
            offset = int(doc.size()) - 1;
        if (offset < 0 || offset > doc.size()) {
            *startOffset = *endOffset = -1;
            return {};
        }
        const qsizetype line = buffer.lineOf(offset);
        const qsizetype start = buffer.lineStart(line);
        const qsizetype end = start + buffer.lineLength(line);
        *startOffset = int(offset < end ? start : end);
        *endOffset = int(offset < end ? end : end + 2);
        return textAttributes();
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

private:
    enum class Around { At, Before, After };

    // The attributes of every run, in the names assistive technology reads.
    QString textAttributes() const
    {
        const QFontInfo font(panel()->font());
        const QPalette &palette = panel()->palette();
        auto rgb = [](const QColor &c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); };
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;text-position:baseline;"
                              "text-align:left;color:%5;background-color:%6;")
            .arg(font.family())
            .arg(font.pointSizeF())
            .arg(font.weight() >= QFont::Bold ? QStringLiteral("bold") : QStringLiteral("normal"))
            .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
            .arg(rgb(palette.color(QPalette::Text)), rgb(palette.color(QPalette::Base)));
    }
    static constexpr int EmptyLinesCrossed = 64;

    // Answers a query on the offset's segment of its line with the segments beside it
    // (the end of the line before, the start of the line after), so that a neighbour's
    // line or word is found too.
    QString aroundOffset(Around around, int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const
    {
        const editor::TextDocument &doc = document();
        const editor::TextBuffer &buffer = doc.buffer();
        if (offset == -2)
            offset = int(doc.cursor());
        else if (offset == -1)
            offset = int(doc.size());
        *startOffset = *endOffset = -1;
        if (offset < 0 || offset > doc.size())
            return {};
        if (boundary == QAccessible::NoBoundary) {
            // The whole text is the one item, with nothing before or after it.
            if (around != Around::At || doc.size() == 0)
                return {};
            *startOffset = 0;
            *endOffset = int(doc.size());
            return panel()->text();
        }
        const qsizetype at = offset;
        auto [from, to] = panel()->segmentAround(at);
        // Out to the neighbouring lines, and on over empty ones (a run of line breaks is
        // one item between words), with the line break after the last.
        const qsizetype lines = buffer.lineCount();
        auto lineEnd = [&](qsizetype l) { return buffer.lineStart(l) + buffer.lineLength(l); };
        qsizetype line = buffer.lineOf(at);
        if (from == buffer.lineStart(line)) {
            for (int steps = 0; line > 0 && steps < EmptyLinesCrossed; ++steps) {
                --line;
                from = panel()->segmentAround(lineEnd(line)).first;
                if (buffer.lineLength(line) > 0)
                    break;
            }
        }
        line = buffer.lineOf(at);
        if (to == lineEnd(line)) {
            for (int steps = 0; line + 1 < lines && steps < EmptyLinesCrossed; ++steps) {
                ++line;
                to = panel()->segmentAround(buffer.lineStart(line)).second;
                if (buffer.lineLength(line) > 0)
                    break;
            }
        }
        if (to == lineEnd(line) && line + 1 < lines)
            to += 2;
        const TextWindow window(buffer.mid(from, to - from), int(std::clamp(doc.cursor(), from, to) - from));
        const int inWindow = int(at - from);
        const QString answer = around == Around::At ? window.textAtOffset(inWindow, boundary, startOffset, endOffset)
            : around == Around::Before ? window.textBeforeOffset(inWindow, boundary, startOffset, endOffset)
                                       : window.textAfterOffset(inWindow, boundary, startOffset, endOffset);
        if (*startOffset >= 0)
            *startOffset += int(from);
        if (*endOffset >= 0)
            *endOffset += int(from);
        return answer;
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(TextPanel::staticMetaObject.className()) && object && object->isWidgetType())
        return new TextPanelAccessible(static_cast<TextPanel *>(object));
    return nullptr;
}

} // namespace

void installTextPanelAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

std::vector<std::unique_ptr<QAccessibleEvent>> accessibleEvents(TextPanel *panel, const editor::Change &change,
                                                                CaretAndAnchor before)
{
    std::vector<std::unique_ptr<QAccessibleEvent>> events;
    using Kind = editor::Change::Kind;
    if (change.kind == Kind::Reset) {
        events.push_back(std::make_unique<QAccessibleTextUpdateEvent>(
            panel, 0, change.previous ? change.previous->text() : QString(), panel->text()));
    } else {
        if (!change.removed.isEmpty())
            events.push_back(std::make_unique<QAccessibleTextRemoveEvent>(panel, int(change.position), change.removed));
        if (!change.inserted.isEmpty())
            events.push_back(std::make_unique<QAccessibleTextInsertEvent>(panel, int(change.position), change.inserted));
        // As the toolkit's editors do: no word of a caret that stayed (a forward delete, a
        // selection deleted from its start).
        if (panel->cursorPosition() != before.cursor)
            events.push_back(std::make_unique<QAccessibleTextCursorEvent>(panel, int(panel->cursorPosition())));
    }
    // A caret that moves with nothing selected before or after is no change of selection.
    const CaretAndAnchor after{panel->cursorPosition(), panel->anchorPosition()};
    if (after != before && (before.cursor != before.anchor || after.cursor != after.anchor)) {
        const auto [from, to] = std::minmax(after.cursor, after.anchor);
        events.push_back(std::make_unique<QAccessibleTextSelectionEvent>(panel, int(from), int(to)));
    }
    return events;
}

bool accessibilityListens()
{
    return QAccessible::isActive();
}

void announceTextPanelChange(TextPanel *panel, const editor::Change &change, CaretAndAnchor before)
{
    // Nothing is built (a new text's old text least of all) while nobody listens.
    if (!accessibilityListens())
        return;
    for (const std::unique_ptr<QAccessibleEvent> &event : accessibleEvents(panel, change, before))
        QAccessible::updateAccessibility(event.get());
}

} // namespace gui
