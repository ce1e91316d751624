/*
 * Routes Qt's events into the editor's controller and view, and brings the document's changes back
 * to the widget. Keys, mouse, wheel and input methods go to the controller. When the document
 * changes, the view, subscribed first, has followed before changed() reports to assistive
 * technology and restarts the blink. Painting goes through the view, which shows the caret only
 * while the panel has focus and the blink is in its shown half.
 */
#include "gui/TextPanel.h"

#include "gui/TextPanelAccessible.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include <utility>

namespace gui {

int TextPanel::Surface::cursorWidth() const
{
    return m_panel.style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, &m_panel);
}

TextPanel::TextPanel(QWidget *parent) : QFrame(parent)
{
    installTextPanelAccessibility();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends the widget no input method events, and composed text would
    // not reach inputMethodEvent().
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
}

TextPanel::~TextPanel() = default;

// A screen reader is told what a new text replaced however the text came (typed into a
// form, or loaded from a file); the old text is kept for that only while one listens.
void TextPanel::setText(QString text)
{
    // Must precede the replacement, which is when the old text is kept or dropped; asked anew each
    // time, as a screen reader may have started or ended since.
    m_document.setKeepReplacedText(accessibilityListens());
    m_document.setText(std::move(text));
}

void TextPanel::setBuffer(editor::TextBuffer buffer)
{
    m_document.setKeepReplacedText(accessibilityListens());
    m_document.setBuffer(std::move(buffer));
}

void TextPanel::setCursorPosition(qsizetype position, Anchor anchor)
{
    m_view.controller().setCaret(position, anchor);
}

void TextPanel::replaceRange(qsizetype position, qsizetype length, QStringView text)
{
    m_view.controller().replaceRange(position, length, text);
}

std::pair<qsizetype, qsizetype> TextPanel::segmentAround(qsizetype position) const
{
    // The clamp lets size() itself through, the caret's place after the last character: in a text
    // of 5 units, 9 becomes 5 and -1 becomes 0.
    const editor::Segment segment = m_view.cache().segmentOf(std::clamp<qsizetype>(position, 0, m_document.size()));
    return {m_view.cache().segmentStart(segment), m_view.cache().segmentEnd(segment)};
}

// Every change of the document, once the view has followed it: it is reported to
// assistive technology, and the caret shows at once where it went.
void TextPanel::changed(const editor::Change &change)
{
    // Stores the new caret and anchor and yields the previous ones in one step: when the caret
    // goes from 3 to 7, before holds 3 and m_reported 7, ready for the next change.
    const CaretAndAnchor before = std::exchange(m_reported, CaretAndAnchor{cursorPosition(), anchorPosition()});
    announceTextPanelChange(this, change, before);
    if (change.kind != editor::Change::Kind::Reset)
        restartBlink();
}

// Events ---------------------------------------------------------------------------------

bool TextPanel::event(QEvent *event)
{
    // The editing keys belong to the panel, not to shortcuts of the window.
    if (event->type() == QEvent::ShortcutOverride
        && editor::KeyCommands::overridesShortcut(static_cast<QKeyEvent *>(event))) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, so it
        // arrives in keyPressEvent() instead of triggering a shortcut.
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void TextPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // Keeps the text off the frame, which the base class has just drawn.
    painter.setClipRect(contentsRect());
    m_view.draw(painter, palette(), hasFocus() && m_caretShown);
}

void TextPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_view.surfaceChanged();
}

void TextPanel::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_view.surfaceChanged();
}

void TextPanel::keyPressEvent(QKeyEvent *event)
{
    // Tab moves the focus on.
    const bool used = event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab
        && m_view.controller().keyPress(event);
    // Qt passes an unaccepted key on to the parent widget, so keys the controller has no use for
    // still reach the window.
    event->setAccepted(used);
}

void TextPanel::mousePressEvent(QMouseEvent *event)
{
    event->setAccepted(m_view.controller().mousePress(event));
}

void TextPanel::mouseMoveEvent(QMouseEvent *event)
{
    m_view.controller().mouseMove(event);
}

void TextPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_view.controller().mouseRelease(event);
}

void TextPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->setAccepted(m_view.controller().mouseDoubleClick(event));
}

void TextPanel::wheelEvent(QWheelEvent *event)
{
    event->setAccepted(m_view.controller().wheel(event));
}

void TextPanel::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    restartBlink();
    // restartBlink() only sets the flag and the timer, so the repaint that brings the caret up is
    // requested here.
    update();
}

void TextPanel::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    // m_caretShown may stay true; the focus test in paintEvent() is what hides the caret.
    m_blink.stop();
    update();
}

void TextPanel::inputMethodEvent(QInputMethodEvent *event)
{
    m_view.controller().inputMethod(event);
    event->accept();
}

QVariant TextPanel::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant answer = m_view.controller().inputMethodQuery(query);
    return answer.isValid() ? answer : QFrame::inputMethodQuery(query);
}

// The caret ------------------------------------------------------------------------------

void TextPanel::restartBlink()
{
    m_caretShown = true;
    // The flash time is a whole cycle, shown and hidden, so the timer runs at half of it: 1000 ms
    // toggles the caret every 500 ms. At zero or below the caret stays on steadily.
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
    // Only the caret's rectangle is repainted, which keeps each blink cheap.
    update(cursorRect());
}

// The context menu -----------------------------------------------------------------------

QMenu *TextPanel::createContextMenu()
{
    using editor::Command;
    // The panel owns the menu, so one that its caller never deletes lives as long as the panel.
    auto *menu = new QMenu(this);
    // The shortcut shown beside an entry is the key table's.
    auto add = [&](const char *name, const char *text, std::optional<Command> command, bool enabled, auto action) {
        // The context and source texts are those of Qt's own catalogue; a text that differs, even
        // by its ampersand, finds no translation and appears as written here.
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QString shortcut = command ? QKeySequence(editor::KeyCommands::sequenceOf(*command))
                                               .toString(QKeySequence::NativeText)
                                         : QString();
        // A menu shows what follows the tab in its shortcut column. It is display only: the action
        // gets no shortcut of its own, and the key is still handled in keyPressEvent().
        if (!shortcut.isEmpty())
            label += u'\t' + shortcut;
        QAction *a = menu->addAction(label, this, action);
        a->setEnabled(enabled);
        a->setObjectName(QLatin1StringView(name));
    };
    // Read once, like the other enabled states: an open menu does not follow later changes of the
    // clipboard or selection.
    const bool clipboardHasText = !QGuiApplication::clipboard()->text(QClipboard::Clipboard).isEmpty();
    add("edit-undo", "&Undo", Command::Undo, isUndoAvailable(), [this] { undo(); });
    add("edit-redo", "&Redo", Command::Redo, isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add("edit-cut", "Cu&t", Command::Cut, hasSelection(), [this] { cut(); });
    add("edit-copy", "&Copy", Command::Copy, hasSelection(), [this] { copy(); });
    add("edit-paste", "&Paste", Command::Paste, clipboardHasText, [this] { paste(); });
    add("edit-delete", "Delete", std::nullopt, hasSelection(), [this] { m_view.controller().removeSelection(); });
    menu->addSeparator();
    add("select-all", "Select All", Command::SelectAll, !m_document.buffer().isEmpty(), [this] { selectAll(); });
    return menu;
}

void TextPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    // popup() returns at once, while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // From the keyboard, the menu opens at the caret.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(cursorRect().bottomLeft())
                                                                      : event->globalPos();
    menu->popup(at);
}

} // namespace gui
