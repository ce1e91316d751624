#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QApplication;

namespace gui {

// The application object: Qt start-up, the title, the event loop, and the one guard that
// turns a failure inside a click, tick or window creation into the error window.
class Application {
public:
    Application(int &argc, char **argv);
    ~Application();

    static Application *instance();

    // The executable's file name cut before its first ".", all but the first character
    // in lower case.
    QString title() const { return m_title; }
    static QString titleForExecutable(const QString &executablePath);

    // Creates the main form through the guard: a failure in its creation handler is
    // reported and the form is still shown. When the form itself cannot be made, the
    // failure is reported and run() ends at once with a failure status.
    template<typename Form>
    bool createForm(Form *&slot)
    {
        guard([&] { slot = new Form; });
        m_hasMainForm = slot != nullptr;
        if (!slot)
            return false;
        m_mainFormDeleter = [&slot] { delete slot; slot = nullptr; };
        guard([&] { slot->created(); });
        slot->show();
        return true;
    }

    // The icon every window of the program carries, in the sizes given.
    void setIcon(const QList<QImage> &sizes);

    // Runs the event loop until the main window is closed; without a main window, returns
    // EXIT_FAILURE at once.
    int run();

    // Runs action; any exception it throws is shown in the error window and swallowed.
    void guard(const std::function<void()> &action);

    // The error window: error icon, OK, the application's title. A full stop is added
    // when the last character sorts above ".".
    void showException(const QString &message);
    static QString errorWindowText(const QString &message);

    // Where the program's own data lies: the executable's folder, ending in "/".
    static QString executableFolder();
    // Tests stand a folder of their own in for the executable's; empty restores it.
    static void setExecutableFolderForTesting(const QString &folder);

private:
    std::unique_ptr<QApplication> m_app;
    QString m_title;
    std::function<void()> m_mainFormDeleter;
    bool m_hasMainForm = false;
};

} // namespace gui
