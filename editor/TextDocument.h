#pragma once

#include "editor/EditHistory.h"
#include "editor/TextBuffer.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace editor {

// Whether a caret move takes the anchor along or leaves it, making a selection.
enum class Anchor { Move, Keep };

// One change of a document, announced once to everyone who shows or reports it.
struct Change {
    enum class Kind {
        Caret, // only the caret or the anchor moved
        Edit,  // typed, deleted, pasted or replaced
        Undo,  // an edit taken back
        Redo,  // an edit made again
        Reset, // a new text: caret at the start, history forgotten
    };
    Kind kind = Kind::Caret;
    // For Edit, Undo and Redo: at position, removed was taken out and inserted put in.
    qsizetype position = 0;
    QString removed;
    QString inserted;
    // The lines the change touched, numbered as before it, with a unit on either side (a
    // CR LF may be split or joined at its ends); lines after lastLine moved by lineShift.
    qsizetype firstLine = 0;
    qsizetype lastLine = 0;
    qsizetype lineShift = 0;
    // For Reset: the text before, valid while the change is announced; only where the
    // document was asked to keep it (setKeepReplacedText).
    const TextBuffer *previous = nullptr;

    bool textChanged() const { return kind != Kind::Caret; }
};

class TextDocument;

// A listener's place in a document's announcements, held by whoever subscribed: it is
// taken back when the handle goes (or on reset()), so a document outlives any of its
// views. The document may go first: then the handle holds nothing.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { reset(); }

    // Stops the announcements at once, even while one is going on.
    void reset();

private:
    friend class TextDocument;
    struct Listeners;
    Subscription(std::weak_ptr<Listeners> listeners, std::uint64_t id)
        : m_listeners(std::move(listeners)), m_id(id)
    {
    }

    std::weak_ptr<Listeners> m_listeners;
    std::uint64_t m_id = 0;
};

// The text an editor works on: the buffer, its undo history, the caret and the anchor.
// Positions are kept on character boundaries: never inside a CR LF nor inside a
// surrogate pair. No widget, no layout.
class TextDocument {
public:
    using Listener = std::function<void(const Change &)>;

    TextDocument();
    ~TextDocument();
    TextDocument(const TextDocument &) = delete;
    TextDocument &operator=(const TextDocument &) = delete;

    const TextBuffer &buffer() const { return m_buffer; }
    QString text() const { return m_buffer.text(); }
    qsizetype size() const { return m_buffer.size(); }
    // Takes the text over; the caret goes to the start and the history is forgotten.
    void setText(QString text);
    // Takes a buffer over, as setText does. Should a listener fail while the new text is
    // announced, the old text, history and caret come back and the failure goes on.
    void setBuffer(TextBuffer buffer);
    // Whether the change value of a new text carries the text it replaced (not asked for
    // unless someone reads it).
    void setKeepReplacedText(bool keep) { m_keepReplacedText = keep; }

    qsizetype cursor() const { return m_cursor; }
    qsizetype anchor() const { return m_anchor; }
    bool hasSelection() const { return m_cursor != m_anchor; }
    qsizetype selectionStart() const { return std::min(m_cursor, m_anchor); }
    qsizetype selectionEnd() const { return std::max(m_cursor, m_anchor); }
    QString selectedText() const;

    // A position clamped to the text and moved to the start of a CR LF or a surrogate
    // pair it stands inside.
    qsizetype snap(qsizetype position) const;
    // The same, moved to the end of the pair instead.
    qsizetype snapForward(qsizetype position) const;

    // Moves the caret (snapped); with Anchor::Keep the selection runs from the anchor to
    // it. Closes the current undo step.
    void setCaret(qsizetype position, Anchor anchor = Anchor::Move);
    // Selects from anchor to cursor (both snapped).
    void select(qsizetype anchor, qsizetype cursor);

    // Replaces a range by text; the range is clamped and widened to whole characters. The
    // caret goes after the text. Nothing is normalised: the caller gives CR LF for a line
    // break.
    void replace(qsizetype position, qsizetype length, QStringView text, Merge merge = Merge::None);
    void replaceSelection(QStringView text, Merge merge = Merge::None);

    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    void undo();
    void redo();
    // The next edit starts an undo step of its own.
    void closeUndoStep() { m_history.closeGroup(); }

    // Each change is handed to every listener, in the order they subscribed, for as long
    // as the returned handle lives. A listener subscribed while a change is announced
    // hears the changes after it; one unsubscribed then hears no more.
    Subscription subscribe(Listener listener);

private:
    // Replaces in the buffer and fills in the change's lines.
    void apply(Change &change);
    // Applies and announces an undo or redo step.
    void replay(Change::Kind kind, qsizetype position, const QString &removed, const QString &inserted);
    void announce(const Change &change);

    TextBuffer m_buffer;
    EditHistory m_history;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    std::shared_ptr<Subscription::Listeners> m_listeners;
    bool m_keepReplacedText = false;
};

} // namespace editor
