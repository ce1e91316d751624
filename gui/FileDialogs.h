#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace gui {

class Form;

// The modal file dialog: the desktop's own chooser where the desktop offers one, else
// Qt's. The filter is "description|pattern"; the dialog never asks before replacing a
// file, never adds an extension, and lets the user name a file that does not exist yet
// (except in a desktop's open chooser that takes existing files only, as GTK's does). It
// remembers the name chosen last.
class FileDialog {
public:
    enum class Mode { Open, Save };
    FileDialog(Form &owner, Mode mode);

    void setFilter(const QString &filter);
    QString filter() const { return m_filter; }
    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }

    // Shows the dialog; true when the user confirmed, with fileName() the full name chosen.
    bool Execute();

    // Called as the dialog is shown, so that what the chosen file will need can be made
    // ready while the user chooses.
    std::function<void()> onShow;

    // Window title while shown, so tests and the user can tell the dialogs apart.
    static QString titleFor(Mode mode);

private:
    QWidget *m_parent;
    Mode m_mode;
    QString m_filter;
    QString m_fileName;
};

class OpenDialog : public FileDialog {
public:
    explicit OpenDialog(Form &owner) : FileDialog(owner, Mode::Open) {}
};

class SaveDialog : public FileDialog {
public:
    explicit SaveDialog(Form &owner) : FileDialog(owner, Mode::Save) {}
};

} // namespace gui
