#include "editor/EditHistory.h"

namespace editor {

void EditHistory::record(Edit edit, Merge kind)
{
    if (!merge(edit, kind))
        m_undo.push_back(std::move(edit));
    m_redo.clear();
    m_open = kind;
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
        last.position = edit.position;
        last.removed.prepend(edit.removed);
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
