/*
 * Turns the program's arguments into a CommandLine: either an exit status, after help, version or
 * an error has been printed, or the list of files to open. readCommandLine installs the Czech
 * translations if wanted, strips the toolkit's options, lets QCommandLineParser judge the rest and
 * passes each positional argument through fileFromArgument. Addresses go on to fileFromAddress,
 * which also serves callers that already hold a QUrl. A refused address does not stop the reading:
 * it travels on as a FileToOpen with a reason and an empty fileName.
 */
#include "app/CommandLine.h"

#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// The parser's usage line names the program by the path it was started by; command-line
// programs name themselves by their name alone.
QString helpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.isEmpty() || arguments.constFirst().isEmpty())
        return text;
    const QString started = arguments.constFirst();
    const qsizetype lineEnd = text.indexOf(u'\n');
    // The trailing space and the check against the first line end confine the change to the usage
    // line: started as /usr/bin/dialogy, it then reads dialogy.
    const qsizetype at = text.indexOf(started + u' ');
    if (at >= 0 && (lineEnd < 0 || at < lineEnd))
        text.replace(at, started.size(), QFileInfo(started).fileName());
    return text;
}

void installTranslator(const QString &fileName, const QString &folder)
{
    // The application instance owns the translator, so it must exist by now; when the catalogue
    // does not load, the translator is dropped and its texts stay untranslated.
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
        // The first variable that is set and not empty decides alone: with LC_ALL=de_DE and
        // LANG=cs_CZ the answer is false. The separators keep out other codes that begin with cs,
        // such as csb.
        if (!value.isEmpty())
            return value == QLatin1StringView("cs") || value.startsWith(QLatin1StringView("cs_"))
                || value.startsWith(QLatin1StringView("cs."));
    }
    return false;
}

FileToOpen fileFromAddress(const QUrl &address, const QString &given)
{
    const QString host = address.host();
    if (!host.isEmpty() && host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) != 0)
        return {{}, given, QStringLiteral("The address names a file on another computer")};
    const QString path = address.path(QUrl::FullyDecoded);
    // For file:notes.txt the path is notes.txt, with no leading slash, so it is refused rather
    // than resolved against the working directory.
    if (!address.isValid() || !path.startsWith(u'/'))
        return {{}, given, QStringLiteral("The address names no absolute path")};
    return {QDir::cleanPath(path), {}, {}};
}

FileToOpen fileFromArgument(const QString &argument)
{
    if (argument.startsWith(QLatin1StringView("file:"), Qt::CaseInsensitive))
        return fileFromAddress(QUrl(argument), argument);
    return {QDir::current().absoluteFilePath(argument), {}, {}};
}

namespace {

// The options QGuiApplication, QApplication and the X11 platform take from any Qt
// program's command line, written with one dash or two; those with a value take the next
// argument, or the value after "=".
struct ToolkitOption {
    QLatin1StringView name;
    bool takesValue;
};

// takesValue must match what the toolkit does: a wrong true would swallow the file name after the
// option, a wrong false would leave the value behind as a file to open.
constexpr ToolkitOption ToolkitOptions[] = {
    {QLatin1StringView("platform"), true},     {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true}, {QLatin1StringView("plugin"), true},
    {QLatin1StringView("qwindowgeometry"), true}, {QLatin1StringView("qwindowicon"), true},
    {QLatin1StringView("qwindowtitle"), true},  {QLatin1StringView("session"), true},
    {QLatin1StringView("style"), true},         {QLatin1StringView("stylesheet"), true},
    {QLatin1StringView("qmljsdebugger"), true}, {QLatin1StringView("display"), true},
    {QLatin1StringView("geometry"), true},      {QLatin1StringView("title"), true},
    {QLatin1StringView("icon"), true},          {QLatin1StringView("name"), true},
    {QLatin1StringView("visual"), true},        {QLatin1StringView("reverse"), false},
    {QLatin1StringView("widgetcount"), false},  {QLatin1StringView("sync"), false},
    {QLatin1StringView("nograb"), false},       {QLatin1StringView("dograb"), false},
};

} // namespace

QStringList withoutToolkitOptions(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // The program's name, plain names and a lone dash are not options.
        if (i == 0 || !argument.startsWith(u'-') || argument.size() < 2) {
            kept << argument;
            continue;
        }
        if (argument == QLatin1StringView("--")) { // names follow, whatever they look like
            kept << arguments.mid(i);
            break;
        }
        // For --style=fusion the name is style and the value is part of the argument; for -style
        // fusion the value is the next argument and is skipped below.
        QStringView name = QStringView(argument).sliced(argument.startsWith(QLatin1StringView("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        const bool hasValue = equals >= 0;
        if (hasValue)
            name = name.first(equals);
        const auto option = std::find_if(std::begin(ToolkitOptions), std::end(ToolkitOptions),
                                         [&](const ToolkitOption &o) { return o.name == name; });
        if (option == std::end(ToolkitOptions)) {
            kept << argument;
            continue;
        }
        // When the option comes last, the extra step only moves i past the end and the loop stops.
        if (option->takesValue && !hasValue)
            ++i; // its value
    }
    return kept;
}

CommandLine readCommandLine(const QStringList &arguments)
{
    // The translators have to be in place before the parser is set up, because translate() looks
    // each text up at once.
    if (czechMessages()) {
        // Qt's catalogue words the parser's own lines ("Usage", "Options", errors).
        installTranslator(QStringLiteral("qtbase_cs"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        // Installed second, so Qt looks here before its own catalogue.
        installTranslator(QStringLiteral("dialogy_cs"), QStringLiteral(":/i18n"));
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "CommandLine",
        "Shows how a program reads and writes text files and picture files through the "
        "standard file dialogs.\n"
        "Files named on the command line are opened at start: pictures (.bmp, .ico, .wmf, "
        ".emf, .tif, .tiff) into the picture panel, any other file into the text panel."));
    // Our own help option: the built-in one also offers Qt's help on its own options.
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

    // parse() reports a mistake and returns, where process() would end the program itself.
    if (!parser.parse(withoutToolkitOptions(arguments))) {
        write(stderr, QStringLiteral("dialogy: %1\n").arg(parser.errorText()));
        write(stderr, helpText(parser));
        return {2, {}};
    }
    // Help is tested first, so -h -v prints the help alone.
    if (parser.isSet(help)) {
        write(stdout, helpText(parser));
        return {0, {}};
    }
    if (parser.isSet(version)) {
        write(stdout, QStringLiteral("Dialogy " DIALOGY_VERSION "\n"));
        return {0, {}};
    }

    // exitStatus stays empty, which tells main to start the window.
    CommandLine result;
    for (const QString &argument : parser.positionalArguments())
        result.files << fileFromArgument(argument);
    return result;
}
