#include "editor/TextDocument.h"

#include <algorithm>
#include <utility>

namespace editor {

// The listeners of one document, shared with the handles so that either side may go
// first. An entry stays where it is while others come and go (a list), and one taken
// back during an announcement, perhaps by itself, is silenced then and removed once the
// announcement is over.
struct Subscription::Listeners {
    struct Entry {
        std::uint64_t id;
        TextDocument::Listener listener;
        bool live = true;
    };
    std::list<Entry> entries;
    std::uint64_t nextId = 1;
    int announcing = 0;
    bool silenced = false;

    void remove(std::uint64_t id)
    {
        const auto entry = std::ranges::find(entries, id, &Entry::id);
        if (entry == entries.end())
            return;
        if (announcing > 0) {
            entry->live = false;
            silenced = true;
        } else {
            entries.erase(entry);
        }
    }
};

Subscription::Subscription(Subscription &&other) noexcept
    : m_listeners(std::move(other.m_listeners)), m_id(std::exchange(other.m_id, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_listeners = std::move(other.m_listeners);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void Subscription::reset()
{
    if (const auto listeners = m_listeners.lock())
        listeners->remove(m_id);
    m_listeners.reset();
    m_id = 0;
}

TextDocument::TextDocument() : m_listeners(std::make_shared<Subscription::Listeners>()) {}

TextDocument::~TextDocument() = default;

Subscription TextDocument::subscribe(Listener listener)
{
    const std::uint64_t id = m_listeners->nextId++;
    m_listeners->entries.push_back({id, std::move(listener), true});
    return Subscription(m_listeners, id);
}

void TextDocument::setText(QString text)
{
    setBuffer(TextBuffer(std::move(text)));
}

void TextDocument::setBuffer(TextBuffer buffer)
{
    const qsizetype linesBefore = m_buffer.lineCount();
    std::swap(m_buffer, buffer); // buffer holds the previous text now
    EditHistory history = std::exchange(m_history, EditHistory());
    const qsizetype cursor = std::exchange(m_cursor, 0);
    const qsizetype anchor = std::exchange(m_anchor, 0);
    Change change;
    change.kind = Change::Kind::Reset;
    change.firstLine = 0;
    change.lastLine = linesBefore - 1;
    change.lineShift = m_buffer.lineCount() - linesBefore;
    // The replaced text goes with the change only on request: a reader of it may keep
    // a copy of it while the change is handled.
    change.previous = m_keepReplacedText ? &buffer : nullptr;
    try {
        announce(change);
    } catch (...) {
        // Showing the new text ran out of memory (a chunk is decoded as it is first read):
        // the old text comes back with its history and caret, and the caller's failure
        // leaves everything as it was. The listeners have only forgotten what they held.
        std::swap(m_buffer, buffer);
        m_history = std::move(history);
        m_cursor = cursor;
        m_anchor = anchor;
        throw;
    }
}

QString TextDocument::selectedText() const
{
    return m_buffer.mid(selectionStart(), selectionEnd() - selectionStart());
}

qsizetype TextDocument::snap(qsizetype position) const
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

qsizetype TextDocument::snapForward(qsizetype position) const
{
    const qsizetype start = snap(position);
    return start < std::clamp<qsizetype>(position, 0, m_buffer.size()) ? start + 2 : start;
}

void TextDocument::setCaret(qsizetype position, Anchor anchor)
{
    m_cursor = snap(position);
    if (anchor == Anchor::Move)
        m_anchor = m_cursor;
    m_history.closeGroup();
    announce(Change{});
}

void TextDocument::select(qsizetype anchor, qsizetype cursor)
{
    m_anchor = snap(anchor);
    setCaret(cursor, Anchor::Keep);
}

void TextDocument::replace(qsizetype position, qsizetype length, QStringView text, Merge merge)
{
    const qsizetype from = snap(position);
    const qsizetype to = length > 0 ? std::max(from, snapForward(position + length)) : from;
    if (from == to && text.isEmpty())
        return;
    Change change;
    change.kind = Change::Kind::Edit;
    change.position = from;
    change.removed = m_buffer.mid(from, to - from);
    change.inserted = text.toString();
    // Recorded first, as taking a step back cannot fail, while taking an edit back could
    // run out of memory again: an edit the buffer refuses leaves no step behind.
    EditHistory::Recorded recorded = m_history.record({from, change.removed, change.inserted, m_cursor, m_anchor}, merge);
    try {
        apply(change);
    } catch (...) {
        m_history.takeBack(std::move(recorded));
        throw;
    }
    announce(change);
}

void TextDocument::replaceSelection(QStringView text, Merge merge)
{
    replace(selectionStart(), selectionEnd() - selectionStart(), text, merge);
}

void TextDocument::undo()
{
    // Undoing an edit takes out what it inserted and puts back what it removed.
    if (const std::optional<Edit> edit = m_history.undo())
        replay(Change::Kind::Undo, edit->position, edit->inserted, edit->removed);
}

void TextDocument::redo()
{
    if (const std::optional<Edit> edit = m_history.redo())
        replay(Change::Kind::Redo, edit->position, edit->removed, edit->inserted);
}

void TextDocument::replay(Change::Kind kind, qsizetype position, const QString &removed, const QString &inserted)
{
    Change change;
    change.kind = kind;
    change.position = position;
    change.removed = removed;
    change.inserted = inserted;
    try {
        apply(change);
    } catch (...) {
        // The text is as it was: so is the history.
        if (kind == Change::Kind::Undo)
            m_history.redo();
        else
            m_history.undo();
        throw;
    }
    announce(change);
}

void TextDocument::apply(Change &change)
{
    const qsizetype length = change.removed.size();
    change.firstLine = m_buffer.lineOf(std::max<qsizetype>(change.position - 1, 0));
    change.lastLine = m_buffer.lineOf(std::min(change.position + length + 1, m_buffer.size()));
    // The text may make a CR LF or a surrogate pair with what stands beside it; the caret
    // then goes before it. Read before the edit: reading may decode, and so fail.
    const qsizetype end = change.position + length;
    const char16_t before = !change.inserted.isEmpty() ? change.inserted.back().unicode()
        : change.position > 0                          ? m_buffer.at(change.position - 1)
                                                       : 0;
    const char16_t after = end < m_buffer.size() ? m_buffer.at(end) : 0;
    const bool parted = (before == u'\r' && after == u'\n') || (QChar::isHighSurrogate(before) && QChar::isLowSurrogate(after));
    const qsizetype linesBefore = m_buffer.lineCount();
    m_buffer.replace(change.position, length, change.inserted);
    change.lineShift = m_buffer.lineCount() - linesBefore;
    m_cursor = m_anchor = change.position + change.inserted.size() - (parted ? 1 : 0);
}

void TextDocument::announce(const Change &change)
{
    Subscription::Listeners &listeners = *m_listeners;
    struct Announcing {
        Subscription::Listeners &listeners;
        explicit Announcing(Subscription::Listeners &l) : listeners(l) { ++listeners.announcing; }
        ~Announcing()
        {
            if (--listeners.announcing == 0 && std::exchange(listeners.silenced, false))
                std::erase_if(listeners.entries, [](const auto &entry) { return !entry.live; });
        }
    } announcing(listeners);
    // Those who subscribe meanwhile come after the ones counted here.
    auto entry = listeners.entries.begin();
    for (std::size_t left = listeners.entries.size(); left > 0; --left, ++entry) {
        if (entry->live)
            entry->listener(change);
    }
}

} // namespace editor
