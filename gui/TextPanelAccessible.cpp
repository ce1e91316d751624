#include "gui/TextPanelAccessible.h"

#include "gui/TextPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace gui {

namespace {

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

void installTextPanelAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announceTextPanelChange(TextPanel *panel, const editor::Change &change)
{
    if (!QAccessible::isActive())
        return;
    using Kind = editor::Change::Kind;
    if (change.kind == Kind::Reset) {
        QAccessibleTextUpdateEvent event(panel, 0, change.previous ? change.previous->text() : QString(),
                                         panel->text());
        QAccessible::updateAccessibility(&event);
        return;
    }
    if (change.textChanged()) {
        if (!change.removed.isEmpty()) {
            QAccessibleTextRemoveEvent event(panel, int(change.position), change.removed);
            QAccessible::updateAccessibility(&event);
        }
        if (!change.inserted.isEmpty()) {
            QAccessibleTextInsertEvent event(panel, int(change.position), change.inserted);
            QAccessible::updateAccessibility(&event);
        }
    }
    QAccessibleTextCursorEvent event(panel, int(panel->cursorPosition()));
    QAccessible::updateAccessibility(&event);
}

} // namespace gui
