/*
 * Carries a GUI program from start to exit. The constructor prepares Qt, the style, the title and
 * the translation, run() enters the event loop, and the destructor takes the main form down first.
 * Actions passed to guard() have their exceptions turned into message boxes, which use the title
 * worked out at construction. The current instance and the folder override are shared by the whole
 * process.
 */
#include "gui/Application.h"

#include "gui/Exceptions.h"
#include "gui/Random.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTranslator>

#include <cstdlib>
#include <new>

namespace gui {

namespace {

Application *s_instance = nullptr;
QString s_executableFolder;

// Hints wake after the classic half second.
class HintTimingStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// QApplication keeps a reference to argc, so argc and argv must outlive this object.
Application::Application(int &argc, char **argv)
{
    // Tests make their own QApplication before any form exists; the program leaves it to us.
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QApplication>(argc, argv);
    s_instance = this;
    Randomize();
    // Qt takes ownership of the style.
    QApplication::setStyle(new HintTimingStyle);
    m_title = titleForExecutable(QCoreApplication::applicationFilePath());

    // The dialogs' and message windows' own buttons speak Czech like the rest.
    auto *translator = new QTranslator(QCoreApplication::instance());
    // If the load fails, the translator stays uninstalled and the buttons keep their untranslated
    // texts.
    if (translator->load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

Application::~Application()
{
    // Runs before the instance pointer is cleared and before members are destroyed, so a closing
    // form can still reach instance() and Qt.
    if (m_mainFormDeleter)
        m_mainFormDeleter();
    s_instance = nullptr;
}

Application *Application::instance()
{
    return s_instance;
}

// Cuts at the first dot, not the last, and keeps the first letter's case: "/opt/EDITOR.v2.exe"
// gives "Editor".
QString Application::titleForExecutable(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString Application::executableFolder()
{
    if (!s_executableFolder.isEmpty())
        return s_executableFolder;
    return QCoreApplication::applicationDirPath() + u'/';
}

// The folder is returned exactly as given, so it needs its own trailing slash; an empty one
// restores the real folder.
void Application::setExecutableFolderForTesting(const QString &folder)
{
    s_executableFolder = folder;
}

void Application::setIcon(const QList<QImage> &sizes)
{
    QIcon icon;
    for (const QImage &image : sizes)
        icon.addPixmap(QPixmap::fromImage(image));
    QApplication::setWindowIcon(icon);
}

int Application::run()
{
    if (!m_hasMainForm)
        return EXIT_FAILURE; // an event loop without a window would never end
    return QApplication::exec();
}

// Returns normally after a failure too, so the caller cannot tell that the action was cut short.
void Application::guard(const std::function<void()> &action)
{
    // Qt must never see an exception unwind through its event loop.
    try {
        action();
    } catch (const Cancelled &) {
        // Stopped by the user, who knows.
    } catch (const Exception &e) {
        // bad_alloc derives from std::exception, so its handler must stay ahead of the general
        // one.
        showException(e.message());
    } catch (const std::bad_alloc &) {
        showException(QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        showException(QString::fromUtf8(e.what()));
    } catch (...) {
        showException(QStringLiteral("Unknown error"));
    }
}

QString Application::errorWindowText(const QString &message)
{
    // Compares character codes: letters and digits sort above '.', so "Disk full" becomes "Disk
    // full.", while "Stop!" and text already ending in a full stop stay unchanged.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void Application::showException(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, m_title, errorWindowText(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace gui
