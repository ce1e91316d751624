#pragma once

#include <QStringList>

#include <optional>

// What the command line asks for: leave at once with an exit status (help, version, a
// mistake), or start with these files to open.
struct CommandLine {
    std::optional<int> exitStatus;
    QStringList fileNames; // absolute local names, in the order given
};

// Reads the arguments, the program's own name first. Help and version go to standard
// output, a mistake and the usage to standard error (status 2). Needs a
// QCoreApplication; the texts are Czech when the locale's messages are Czech.
CommandLine readCommandLine(const QStringList &arguments);

// True when LC_ALL, else LC_MESSAGES, else LANG names Czech.
bool czechMessages();

// A file argument as a local name: a file:// URI is converted, a relative name is taken
// from the working directory.
QString fileNameFromArgument(const QString &argument);
