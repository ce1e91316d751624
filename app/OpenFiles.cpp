#include "app/OpenFiles.h"

#include "Unit1/Unit1.h"
#include "gui/Application.h"
#include "picture/Picture.h"

void openFiles(TForm1 &form, const QStringList &fileNames)
{
    for (const QString &fileName : fileNames) {
        gui::Application::instance()->guard([&] {
            if (picture::kindForFileName(fileName))
                form.Image1.LoadFromFile(fileName);
            else
                form.Memo1.LoadFromFile(fileName);
        });
    }
}

void acceptDroppedFiles(TForm1 &form)
{
    form.onDropFiles = [&form](const QStringList &fileNames) { openFiles(form, fileNames); };
}
