#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace editor {

// One replacement of the text, kept to be undone and redone: at position, removed was
// taken out and inserted put in; the caret and anchor as they stood before it.
struct Edit {
    qsizetype position = 0;
    QString removed;
    QString inserted;
    qsizetype cursorBefore = 0;
    qsizetype anchorBefore = 0;
};

// How an edit may join the one before it in a single undo step.
enum class Merge {
    None,      // a step of its own
    Typing,    // typed text: a word with the spaces after it is one step
    Backspace, // characters taken back one by one before the caret
    Delete,    // characters deleted one by one after the caret
};

// The undo and redo stacks. Edits of the same kind that follow each other join one step
// until the group is closed (the caret moved, another kind of edit came).
class EditHistory {
public:
    // What recording an edit changed in the history, to take it back.
    struct Recorded {
        bool joined = false; // joined to the last step rather than a step of its own
        // The last step as it was before: its position and the sizes of its texts.
        qsizetype lastPosition = 0;
        qsizetype lastRemoved = 0;
        qsizetype lastInserted = 0;
        std::vector<Edit> redo;
        Merge open = Merge::None;
    };
    // Records an edit, joining it to the last step where merge allows. Should it fail,
    // nothing is recorded.
    Recorded record(Edit edit, Merge merge);
    // Takes a record back again, when the edit it stands for could not be made after all;
    // it must be the last thing recorded. Cannot fail.
    void takeBack(Recorded recorded) noexcept;
    // The next edit starts a step of its own.
    void closeGroup() { m_open = Merge::None; }
    void clear();

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // Takes the last step off the undo stack and puts it on the redo stack; the caller
    // then takes its inserted text out and puts its removed text back.
    std::optional<Edit> undo();
    // The reverse: the caller takes removed out and puts inserted back.
    std::optional<Edit> redo();

private:
    bool merge(const Edit &edit, Merge merge);

    std::vector<Edit> m_undo;
    std::vector<Edit> m_redo;
    Merge m_open = Merge::None;
};

} // namespace editor
