#include "Unit1/Unit1.h"

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/OpenFiles.h"
#include "Version.h"
#include "gui/Application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    // The command line is read before any window system is touched, so that help,
    // version and mistakes need no display.
    CommandLine commandLine;
    {
        QCoreApplication core(argc, argv);
        commandLine = readCommandLine(QCoreApplication::arguments());
    }
    if (commandLine.exitStatus)
        return *commandLine.exitStatus;

    gui::Application application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(DIALOGY_APP_ID));
    application.setIcon({drawAppIcon(16), drawAppIcon(32), drawAppIcon(48), drawAppIcon(64)});
    application.createForm(Form1);
    if (Form1) {
        acceptDroppedFiles(*Form1);
        QTimer::singleShot(0, [files = commandLine.files] {
            if (Form1)
                openFiles(*Form1, files);
        });
    }
    return application.run();
}
