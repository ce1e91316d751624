#pragma once

#include "app/CommandLine.h"

#include <QList>

class TForm1;

// Opens each file into the panel its name calls for, as the open commands do but with
// no message, dialog or sample: a picture extension (.bmp, .ico, .wmf, .emf, .tif,
// .tiff, any case) into Image1, any other name into Memo1. Each file runs through the
// application's guard on its own, so a failure (an address that names no local file
// among them) shows the error window and the rest still open; the last text and the
// last picture win.
void openFiles(TForm1 &form, const QList<FileToOpen> &files);

// Files dropped onto the window open as openFiles opens them.
void acceptDroppedFiles(TForm1 &form);
