/*
 * Sends files from the command line or a drop to the form's picture or text panel. Both ways end
 * in openFiles; a drop first turns its addresses into FileToOpen entries through fileFromAddress.
 */
#include "app/OpenFiles.h"

#include "Unit1/Unit1.h"
#include "gui/Application.h"
#include "gui/Exceptions.h"
#include "picture/Picture.h"

void openFiles(TForm1 &form, const QList<FileToOpen> &files)
{
    for (const FileToOpen &file : files) {
        gui::Application::instance()->guard([&] {
            if (file.fileName.isEmpty())
                throw gui::AddressError(file.address, file.reason);
            if (picture::kindForFileName(file.fileName))
                form.Image1.LoadFromFile(file.fileName);
            else
                form.Memo1.LoadFromFile(file.fileName);
        });
    }
}

void acceptDroppedFiles(TForm1 &form)
{
    // The form is captured by reference, and the handler is stored in that same form.
    form.onDropFiles = [&form](const QList<QUrl> &addresses) {
        QList<FileToOpen> files;
        for (const QUrl &address : addresses)
            files << fileFromAddress(address, address.toString());
        openFiles(form, files);
    };
}
