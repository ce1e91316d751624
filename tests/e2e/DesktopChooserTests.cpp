#include "E2eFixture.h"

#include <QLibraryInfo>

// GTK's file chooser, as a GNOME session gives it to the program: Qt's GTK platform theme
// (Debian's qt6-gtk-platformtheme) chosen by QT_QPA_PLATFORMTHEME. Without the theme, in
// a bare X server, Qt's own dialog comes.

namespace {

bool gtkThemeInstalled()
{
    const QDir themes(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes"));
    return !themes.entryList({QStringLiteral("libqgtk3*")}, QDir::Files).isEmpty();
}

// What the window says of itself to the window manager: its class (GTK writes the
// program's class with a capital, Qt as the program's name) and its role.
struct Identity {
    QString wmClass;
    QString role;
};

Identity identify(const XSession &x, const QString &window)
{
    Identity id;
    for (const QString &line :
         x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS"),
                                         QStringLiteral("WM_WINDOW_ROLE")})
             .split(u'\n')) {
        const QString value = line.section(QStringLiteral(" = "), 1);
        if (line.startsWith(QStringLiteral("WM_CLASS(")))
            id.wmClass = value;
        else if (line.startsWith(QStringLiteral("WM_WINDOW_ROLE(")))
            id.role = value;
    }
    return id;
}

const QString GtkClass = QStringLiteral("\"dialogy\", \"Dialogy\"");
const QString GtkRole = QStringLiteral("\"GtkFileChooserDialog\"");

} // namespace

// Skips without the theme or xprop; under CI (CI=true) that is a failure.
#define REQUIRE_GTK_CHOOSER()                                                                          \
    do {                                                                                               \
        QStringList missing;                                                                           \
        if (!gtkThemeInstalled())                                                                      \
            missing << QStringLiteral("Qt's GTK platform theme (qt6-gtk-platformtheme)");              \
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())                         \
            missing << QStringLiteral("xprop (x11-utils)");                                            \
        if (!missing.isEmpty()) {                                                                      \
            const std::string why = "GTK's file chooser needs " + missing.join(u", ").toStdString();  \
            if (qEnvironmentVariable("CI") == u"true")                                                 \
                FAIL() << why;                                                                         \
            GTEST_SKIP() << why << " (scripts/install-deps.sh installs it)";                           \
        }                                                                                              \
    } while (0)

class DesktopChooser : public EndToEndCommands {
protected:
    // A GNOME session's choice; its settings kept in memory, as no session bus runs here.
    void startWithGtk()
    {
        start(QStringLiteral(DIALOGY_EXE), {{QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3")},
                                            {QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory")},
                                            {QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1")}});
    }

    void expectGtkChooser(const QString &title)
    {
        const auto chooser = x->waitForWindow(u'^' + title + u'$');
        ASSERT_TRUE(chooser.has_value()) << "no window named " << title.toStdString();
        const Identity id = identify(*x, *chooser);
        EXPECT_EQ(id.wmClass.toStdString(), GtkClass.toStdString()) << title.toStdString();
        EXPECT_EQ(id.role.toStdString(), GtkRole.toStdString()) << title.toStdString();
    }

    static bool waitForContent(const QString &fileName, const QByteArray &content)
    {
        for (int i = 0; i < 100; ++i) {
            if (readFile(fileName) == content)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
};

// Opened by the path typed after Ctrl+L, saved by the path typed over the preset name onto
// a file that exists and has no extension: no question, no extension added.
TEST_F(DesktopChooser, GtkChooserOpensAndSavesAText)
{
    REQUIRE_GTK_CHOOSER();
    const QString in = cwd.filePath(QStringLiteral("vstup.txt"));
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("k\xF9\xF2\n"); // "kůň" in windows-1250, LF
    f.close();
    const QString out = cwd.filePath(QStringLiteral("vystup"));
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stary obsah, delsi nez novy\r\n");
    old.close();

    startWithGtk();
    clickAt(80, 32); // Otevřít textový soubor
    expectGtkChooser(QStringLiteral("Otevřít"));
    typeInto(QStringLiteral("^Otevřít$"), {QStringLiteral("ctrl+l")}, in);
    confirmMessage();
    waitUntilGone(QStringLiteral("^dialogy$"));

    clickAt(231, 32); // Uložit textový soubor
    expectGtkChooser(QStringLiteral("Uložit jako"));
    typeInto(QStringLiteral("^Uložit jako$"), {QStringLiteral("ctrl+a")}, out);
    confirmMessage();
    EXPECT_TRUE(waitForContent(out, QByteArray("k\xF9\xF2\r\n"))) << readFile(out).toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".txt")));
}

// The picture open chooser starts on the picture opened last: Enter alone opens it again,
// not the first picture of the folder.
TEST_F(DesktopChooser, GtkPictureChooserStartsOnThePictureOpenedLast)
{
    REQUIRE_GTK_CHOOSER();
    for (const auto &[name, colour] : {std::pair{"aaa-cervena.bmp", Qt::red}, std::pair{"modra.bmp", Qt::blue}}) {
        QImage plain(3, 3, QImage::Format_RGB32);
        plain.fill(colour);
        ASSERT_TRUE(plain.save(cwd.filePath(QString::fromLatin1(name)), "BMP"));
    }
    auto panelColour = [this] {
        QThread::msleep(500);
        return at(x->screenshot(cwd.filePath(QStringLiteral("shot.png"))), frame, 460, 300).name().toStdString();
    };

    startWithGtk();
    clickAt(382, 32); // Otevřít soubor s obrázkem
    expectGtkChooser(QStringLiteral("Otevřít"));
    typeInto(QStringLiteral("^Otevřít$"), {QStringLiteral("ctrl+l")}, cwd.filePath(QStringLiteral("modra.bmp")));
    confirmMessage();
    waitUntilGone(QStringLiteral("^dialogy$"));
    ASSERT_EQ(panelColour(), "#0000ff");

    clickAt(382, 32);
    typeInto(QStringLiteral("^Otevřít$"), {});
    ASSERT_TRUE(x->waitForWindow(QStringLiteral("^dialogy$"), 5000).has_value())
        << "Enter opened nothing: the chooser did not start on the picture";
    confirmMessage();
    waitUntilGone(QStringLiteral("^dialogy$"));
    EXPECT_EQ(panelColour(), "#0000ff") << "another picture opened";
}

// A bare X server has no desktop theme: Qt's own dialog comes, not GTK's.
TEST_F(DesktopChooser, WithoutADesktopThemeQtsOwnDialogComes)
{
    REQUIRE_GTK_CHOOSER();
    start();
    clickAt(80, 32);
    const auto dialog = x->waitForWindow(QStringLiteral("^Otevřít$"));
    ASSERT_TRUE(dialog.has_value());
    const Identity id = identify(*x, *dialog);
    EXPECT_EQ(id.wmClass.toStdString(), "\"dialogy\", \"dialogy\"");
    EXPECT_NE(id.role.toStdString(), GtkRole.toStdString());
    x->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}
