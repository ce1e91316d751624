/*
 * Builds the messages of the file exceptions and turns error values from the text and picture
 * modules into throws. Each throwError overload switches on the error's kind and picks the
 * exception type, passing on the detail text where that kind uses it. Constructors that name a
 * file expand it to a full path first.
 */
#include "gui/Exceptions.h"

#include <QDir>
#include <QFileInfo>

namespace gui {

namespace {

// Works on the path text alone, so the file need not exist: "a/../b.txt" under /home/x gives
// "/home/x/b.txt".
QString expandedName(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

// Both values go in through one arg() call, so a "%2" within the file name is not taken for a
// placeholder.
OpenError::OpenError(const QString &fileName, const QString &systemText)
    : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(expandedName(fileName), systemText))
{
}

// The address is shown as given, since it is not a local path to expand.
AddressError::AddressError(const QString &address, const QString &reason)
    : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(address, reason))
{
}

InvalidText::InvalidText(const QString &fileName)
    : InvalidContent(QStringLiteral("File \"%1\" is not valid UTF-8 text").arg(expandedName(fileName)))
{
}

CreateError::CreateError(const QString &fileName, const QString &systemText)
    : Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(expandedName(fileName), systemText))
{
}

void throwError(const textfile::Error &error, const QString &fileName)
{
    switch (error.kind) {
    case textfile::ErrorKind::CannotOpen:
        throw OpenError(fileName, error.detail);
    case textfile::ErrorKind::CannotCreate:
        throw CreateError(fileName, error.detail);
    case textfile::ErrorKind::InvalidUtf8:
        throw InvalidText(fileName);
    case textfile::ErrorKind::TooLong:
        throw CapacityError(QStringLiteral("Text exceeds memo capacity"));
    case textfile::ErrorKind::Stopped:
        throw Cancelled();
    }
    // Every kind must throw above: reaching this point is undefined behaviour, so a new ErrorKind
    // needs its own case.
    Q_UNREACHABLE();
}

void throwError(const picture::Error &error, const QString &fileName)
{
    switch (error.kind) {
    case picture::ErrorKind::CannotOpen:
        throw OpenError(fileName, error.detail);
    case picture::ErrorKind::CannotCreate:
        throw CreateError(fileName, error.detail);
    case picture::ErrorKind::UnknownExtension:
        throw InvalidContent(QStringLiteral("Unknown picture file extension (.%1)").arg(error.detail));
    case picture::ErrorKind::InvalidBitmap:
    case picture::ErrorKind::InvalidIcon:
    case picture::ErrorKind::InvalidMetafile:
    case picture::ErrorKind::InvalidImage:
    case picture::ErrorKind::TooMuchWork:
        // The decoder's reason travels beside the message, so a handler can tell refusals apart
        // without parsing text.
        throw InvalidPicture(error.detail, error.reason);
    case picture::ErrorKind::CannotStartHelper:
        throw Exception(error.detail);
    }
    Q_UNREACHABLE();
}

} // namespace gui
