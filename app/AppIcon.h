#pragma once

#include <QImage>

// The program's own icon, drawn at any size: a text page and a small picture side by
// side on a blue tile, for a program about text files and picture files.
QImage drawAppIcon(int size);
