#include "editor/EditHistory.h"

namespace editor {

EditHistory::Recorded EditHistory::record(Edit edit, Merge kind)
{
    Recorded recorded;
    recorded.open = m_open;
    if (!m_undo.empty()) {
        // Only the sizes: a copy would share the strings, and joining would then copy them.
        const Edit &last = m_undo.back();
        recorded.lastPosition = last.position;
        recorded.lastRemoved = last.removed.size();
        recorded.lastInserted = last.inserted.size();
    }
    recorded.joined = merge(edit, kind);
    if (!recorded.joined)
        m_undo.push_back(std::move(edit));
    // Nothing below allocates.
    recorded.redo = std::move(m_redo);
    m_redo.clear();
    m_open = kind;
    return recorded;
}

void EditHistory::takeBack(Recorded recorded) noexcept
{
    if (recorded.joined) {
        // A joined step only grew: its text is cut back where the edit was added, in place.
        // (Neither allocates: the step's strings are its own after growing.)
        Edit &last = m_undo.back();
        if (last.position != recorded.lastPosition) // a character before the step: added in front
            last.removed.remove(0, last.removed.size() - recorded.lastRemoved);
        else
            last.removed.truncate(recorded.lastRemoved);
        last.inserted.truncate(recorded.lastInserted);
        last.position = recorded.lastPosition;
    } else {
        m_undo.pop_back();
    }
    m_redo = std::move(recorded.redo);
    m_open = recorded.open;
}

bool EditHistory::merge(const Edit &edit, Merge kind)
{
    if (kind == Merge::None || kind != m_open || m_undo.empty())
        return false;
    Edit &last = m_undo.back();
    switch (kind) {
    case Merge::Typing:
        // A word with the spaces after it; the next word starts a new step.
        if (last.position + last.inserted.size() != edit.position || !edit.removed.isEmpty()
            || edit.inserted.isEmpty() || last.inserted.isEmpty())
            return false;
        if (QChar::isSpace(last.inserted.back().unicode()) && !edit.inserted.front().isSpace())
            return false;
        last.inserted += edit.inserted;
        return true;
    case Merge::Backspace:
        if (!edit.inserted.isEmpty() || edit.position + edit.removed.size() != last.position
            || !last.inserted.isEmpty())
            return false;
        last.removed.prepend(edit.removed);
        last.position = edit.position;
        return true;
    case Merge::Delete:
        if (!edit.inserted.isEmpty() || edit.position != last.position || !last.inserted.isEmpty())
            return false;
        last.removed += edit.removed;
        return true;
    case Merge::None:
        break;
    }
    return false;
}

void EditHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
    m_open = Merge::None;
}

std::optional<Edit> EditHistory::undo()
{
    m_open = Merge::None;
    if (m_undo.empty())
        return std::nullopt;
    m_redo.push_back(std::move(m_undo.back()));
    m_undo.pop_back();
    return m_redo.back();
}

std::optional<Edit> EditHistory::redo()
{
    m_open = Merge::None;
    if (m_redo.empty())
        return std::nullopt;
    m_undo.push_back(std::move(m_redo.back()));
    m_redo.pop_back();
    return m_undo.back();
}

} // namespace editor
