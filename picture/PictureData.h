#pragma once

#include "picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

namespace picture {

namespace metafile {
class Document;
}

struct Picture::Data {
    Kind kind;
    QSize size;
    QImage image;       // Bitmap, Icon, Tiff decoded here: what is drawn
    QByteArray bytes;   // Icon, Metafile, Tiff: the file as read, written back unchanged;
                        // a bitmap kept as read (keptPicture), re-encoded when saved
    std::shared_ptr<const metafile::Document> metafile;
};

} // namespace picture
