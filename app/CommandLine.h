#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// A file to open, named on the command line or dropped onto the window: its absolute
// local name, or, for a file address that names no file on this computer, the address
// as given and why it names none.
struct FileToOpen {
    QString fileName;
    QString address; // set, with reason, instead of fileName
    QString reason;

    bool operator==(const FileToOpen &) const = default;
};

// What the command line asks for: leave at once with an exit status (help, version, a
// mistake), or start with these files to open.
struct CommandLine {
    std::optional<int> exitStatus;
    QList<FileToOpen> files; // in the order given
};

// Reads the arguments, the program's own name first. The toolkit's own options (-style,
// -platform, -session, -display, …) are left to the toolkit, which reads them from the
// same command line. Help and version go to standard output, a mistake and the usage to
// standard error (status 2). Needs a QCoreApplication; the texts are Czech when the
// locale's messages are Czech.
CommandLine readCommandLine(const QStringList &arguments);

// The arguments without the toolkit's own options and their values.
QStringList withoutToolkitOptions(const QStringList &arguments);

// True when LC_ALL, else LC_MESSAGES, else LANG names Czech.
bool czechMessages();

// A file argument: a name relative to the working directory, an absolute name, or a
// file: address (see fileFromAddress).
FileToOpen fileFromArgument(const QString &argument);

// A file: address as a local name: file:///path, file://localhost/path or file:/path,
// percent-escapes decoded. An address for another computer (file://host/path), or one
// without an absolute path (file:name, file:), is refused. A fragment (after #) and a
// query (after ?) are not part of the name; written as %23 and %3F, # and ? are.
FileToOpen fileFromAddress(const QUrl &address, const QString &given);
