#pragma once

#include "fileio/Failure.h"
#include "picture/Refusal.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <expected>
#include <memory>
#include <optional>

class QPainter;

// Picture files by extension: loading, drawing into a panel, saving in the kind read.
namespace picture {

enum class Kind {
    Bitmap,   // .bmp: our own strict decoder and writer
    Icon,     // .ico: directory checked, original bytes kept
    Metafile, // .wmf, .emf: enhanced or placeable Windows metafile, played with QPainter
    Tiff,     // .tif, .tiff: decoded by content, original bytes kept
};

enum class ErrorKind {
    UnknownExtension, // detail: the extension as written, without its dot
    CannotOpen,       // detail: the system's error text, trimmed
    CannotCreate,     // detail: the system's error text, trimmed
    InvalidBitmap,    // "Bitmap image is not valid"
    InvalidIcon,      // "Icon image is not valid"
    InvalidMetafile,  // "Metafile is not valid"
    InvalidImage,     // "Invalid image"
    TooMuchWork,      // TooMuchWorkText: a valid picture that would take too long to draw
    CannotStartHelper, // detail: the whole message, made where the drawing helper is started
};

// The message of a picture refused for the work its drawing would take (predicted as
// hopeless, or drawing past its deadline): the file is not said to be invalid.
inline constexpr char TooMuchWorkText[] = "Picture is too complex to draw";

// For the Invalid… kinds, the detail is the kind's text above, and the reason why the
// decoder refused the file; no reason when the check that failed does not say (the image
// readers of the kinds read by content).
using Error = fileio::Failure<ErrorKind, Refusal>;

// The refusal of a picture for the work its drawing would take (reason TooMuchWork).
Error tooMuchWork();

// The refusal of a file of this kind as not valid: the kind's own error and text.
Error invalidPicture(Kind kind, std::optional<Refusal> reason);

// The drawing work refused at once, in units of about a nanosecond of CPU: several times
// the processor time a drawing is given (4 s), so that no error of the count refuses a
// picture that could have been drawn in time.
inline constexpr double HopelessDrawingWork = 3e10;

// One loaded picture; copies share their data.
class Picture {
public:
    Kind kind() const;
    QSize size() const; // the picture's own size in pixels

    // Whether drawing into a panel of this size, at this device pixel ratio, is
    // hopeless: a metafile whose drawing is counted (without drawing, in about the time
    // reading it takes) to need more than maxWork units of about a nanosecond is refused
    // with tooMuchWork(). Other kinds always pass.
    std::expected<void, Error> predictDrawing(const QSize &panel, double pixelRatio,
                                              double maxWork = HopelessDrawingWork) const;

    // Whether draw() counts a metafile's work first, or the caller already has.
    enum class Prediction { First, AlreadyMade };

    // Paints into the panel's rectangle: stretched to fill it, an icon at its own size
    // in the top-left corner. A metafile predicted (as predictDrawing() does, unless the
    // caller did) to need more than maxWork is refused with tooMuchWork() before
    // anything is drawn; one whose drawing passes maxWork all the same is drawn up to
    // there and refused the same way. Other kinds always succeed.
    std::expected<void, Error> draw(QPainter &painter, const QRect &panel, double maxWork = HopelessDrawingWork,
                                    Prediction prediction = Prediction::First) const;

    // Implementation detail shared by the loaders.
    struct Data;
    explicit Picture(std::shared_ptr<const Data> data);
    const Data &data() const { return *m_data; }

private:
    std::shared_ptr<const Data> m_data;
};

// The kind for a file name's extension (case-insensitive), or UnknownExtension.
std::expected<Kind, Error> kindForFileName(const QString &fileName);

// The largest file of this kind that is read; a larger one is refused as over budget.
qint64 maxFileSize(Kind kind);

// Loads a whole file by its extension. Nothing is returned on failure but the error.
std::expected<Picture, Error> loadPicture(const QString &fileName);

// Loads a picture of this kind from a whole file's bytes, as loadPicture does once it
// has read the file. On failure the error is the kind's own "not valid" text.
std::expected<Picture, Error> loadPictureFromBytes(Kind kind, const QByteArray &bytes);

// A bitmap-kind picture of an image made in memory.
Picture bitmapPicture(const QImage &image);

// A picture loaded and drawn elsewhere, kept as its file's bytes alone: draw() leaves the
// panel as it is, and a save of a kind written from decoded pixels needs its bytes made
// elsewhere too (needsDecodingToSave).
Picture keptPicture(Kind kind, QSize size, QByteArray bytes);

// Whether savedBytes() needs pixels that this picture, kept as its file's bytes, does
// not hold: a bitmap is written from its decoded pixels.
bool needsDecodingToSave(const Picture &picture);

// What a save of the picture writes: a bitmap encoded from its decoded pixels, the other
// kinds as read. Empty when the picture is too large for its format.
QByteArray savedBytes(const Picture &picture);

// The most bytes savedBytes() gives for a picture of this kind that its loader accepts.
qint64 maxSavedSize(Kind kind);

// Writes the picture in its own kind, whatever the name says, replacing the file
// atomically. Returns CannotCreate on failure.
std::expected<void, Error> savePicture(const Picture &picture, const QString &fileName);

// Writes what savedBytes() gave, here or elsewhere, as savePicture() does: CannotCreate
// on failure (the system's text for a file too large when the bytes are empty).
std::expected<void, Error> saveBytes(const QByteArray &bytes, const QString &fileName);

} // namespace picture
