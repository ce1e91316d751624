#pragma once

#include "picture/Picture.h"
#include "picture/Refusal.h"
#include "textfile/TextFile.h"

#include <QString>

#include <exception>
#include <optional>

// The failures that handlers let fly; the application shows them in the error window.
namespace gui {

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// "Cannot open file "<full name>". <system text>"
class OpenError : public Exception {
public:
    OpenError(const QString &fileName, const QString &systemText);
};

// "Cannot open file "<address>". <reason>": a file address that names no local file.
class AddressError : public Exception {
public:
    AddressError(const QString &address, const QString &reason);
};

// "Cannot create file "<full name>". <system text>"
class CreateError : public Exception {
public:
    CreateError(const QString &fileName, const QString &systemText);
};

// A file's content is not what its kind requires ("Bitmap image is not valid", …).
class InvalidContent : public Exception {
public:
    using Exception::Exception;
};

// "File "<full name>" is not valid UTF-8 text": a UTF-8 preamble before bytes that are not.
class InvalidText : public InvalidContent {
public:
    explicit InvalidText(const QString &fileName);
};

// A picture file that its kind's decoder refused; the reason names the check that
// failed, when the decoder says.
class InvalidPicture : public InvalidContent {
public:
    InvalidPicture(QString message, std::optional<picture::Refusal> reason)
        : InvalidContent(std::move(message)), m_reason(reason)
    {
    }
    std::optional<picture::Refusal> reason() const { return m_reason; }

private:
    std::optional<picture::Refusal> m_reason;
};

// The user stopped the command in the wait window: it ends as a failure does, and the
// application shows nothing for it. Not an Exception: there is no message.
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// A text too long for its panel.
class CapacityError : public Exception {
public:
    using Exception::Exception;
};

// Throws the exception for a text file or picture file operation on fileName that failed
// with error, carrying the message the error window shows: CannotOpen and CannotCreate
// the same way for both ("Cannot open file …" with the system's text), the content
// kinds each as their own.
[[noreturn]] void throwError(const textfile::Error &error, const QString &fileName);
[[noreturn]] void throwError(const picture::Error &error, const QString &fileName);

} // namespace gui
