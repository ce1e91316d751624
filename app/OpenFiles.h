#pragma once

#include <QStringList>

class TForm1;

// Opens each file into the panel its name calls for, as the open commands do but with
// no message, dialog or sample: a picture extension (.bmp, .ico, .wmf, .emf, .tif,
// .tiff, any case) into Image1, any other name into Memo1. Each file runs through the
// application's guard on its own, so a failure shows the error window and the rest
// still open; the last text and the last picture win.
void openFiles(TForm1 &form, const QStringList &fileNames);

// Files dropped onto the window open as openFiles opens them.
void acceptDroppedFiles(TForm1 &form);
