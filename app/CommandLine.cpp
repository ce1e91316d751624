#include "app/CommandLine.h"

#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

#include <cstdio>

namespace {

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

void installTranslator(const QString &fileName, const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(fileName, folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

bool czechMessages()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value == QLatin1StringView("cs") || value.startsWith(QLatin1StringView("cs_"))
                || value.startsWith(QLatin1StringView("cs."));
    }
    return false;
}

QString fileNameFromArgument(const QString &argument)
{
    if (argument.startsWith(QLatin1StringView("file:"), Qt::CaseInsensitive))
        return QUrl(argument).toLocalFile();
    return QDir::current().absoluteFilePath(argument);
}

CommandLine readCommandLine(const QStringList &arguments)
{
    if (czechMessages()) {
        // Qt's catalogue words the parser's own lines ("Usage", "Options", errors).
        installTranslator(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        installTranslator(QStringLiteral("dialogy_cs"), QStringLiteral(":/i18n"));
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Shows how a program reads and writes text files and picture files through the "
        "standard file dialogs.\n"
        "Files named on the command line are opened at start: pictures (.bmp, .ico, .wmf, "
        ".emf, .tif, .tiff) into the picture panel, any other file into the text panel."));
    // Our own help option: the built-in one also offers Qt's options, which are not read here.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QCoreApplication::translate("CommandLine", "Displays this help and exits."));
    parser.addOption(help);
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        QCoreApplication::translate("CommandLine", "Displays the version and exits."));
    parser.addOption(version);
    parser.addPositionalArgument(
        QCoreApplication::translate("CommandLine", "files"),
        QCoreApplication::translate("CommandLine", "Text or picture files to open; file:// URIs are accepted."),
        QCoreApplication::translate("CommandLine", "[files...]"));

    if (!parser.parse(arguments)) {
        write(stderr, QStringLiteral("dialogy: %1\n").arg(parser.errorText()));
        write(stderr, parser.helpText());
        return {2, {}};
    }
    if (parser.isSet(help)) {
        write(stdout, parser.helpText());
        return {0, {}};
    }
    if (parser.isSet(version)) {
        write(stdout, QStringLiteral("Dialogy " DIALOGY_VERSION "\n"));
        return {0, {}};
    }

    CommandLine result;
    for (const QString &argument : parser.positionalArguments())
        result.fileNames << fileNameFromArgument(argument);
    return result;
}
