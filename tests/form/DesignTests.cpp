/*
 * Starts the real form and checks what a user meets: the place, caption, font and Tab order of the
 * controls, names for screen readers, hints, window size and start-up with or without its
 * introduction. A test that needs a normal start first writes uvod.txt to the program folder, then
 * calls createForm() and works on the global Form1. Where a message window is expected, the test
 * queues its answer in modals before the call that opens it. Three helpers read a caption, walk
 * the focus chain and measure drawn text. Two tests need no form and check plain string rules of
 * gui::Application with tables of input and result.
 */
#include "FormFixture.h"

#include "gui/Exceptions.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolTip>

namespace {

const QString Caption = QStringLiteral("Dialog - práce se textovými a obrazovými soubory (čtení a ukládání)");
// UTF-8 with a byte order mark and one CR LF, so a test can see that the mark is dropped and the
// line end kept. The literal is split before "dek" because d and e are hexadecimal digits and
// would otherwise be read as part of the escape \xA1.
const QByteArray Introduction = "\xEF\xBB\xBF\xC3\x9Avod\r\ndruh\xC3\xBD \xC5\x99\xC3\xA1" "dek";

// The expected state of one control. Rows with a tab number must be listed in that order, because
// the test compares the number with how many tabbable controls it has already collected.
struct Row {
    const char *name;
    const char *widgetClass;
    QRect bounds;
    // A null string means the text is not compared here. For a control that is not a memo it also
    // means that the accessible name must be the component name, so Image1 is announced as
    // "Image1".
    QString text; // caption, or initial text for a memo
    int tab;      // -1: not in the tab order
};

// Gives a null string for a widget that is neither kind of button, so a comparison with a real
// caption fails instead of passing by accident.
QString textOf(QWidget *widget)
{
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return button->text();
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        return box->text();
    return {};
}

// The controls in the order Tab visits them, starting from the first button.
QList<QWidget *> tabChain(QWidget *first, const QList<QWidget *> &controls)
{
    // The focus chain is a ring that also runs through widgets other than the listed controls, so
    // the walk skips what is not in the list and stops when it is back at the start. The first
    // widget must not be null, as it is followed before any check.
    QList<QWidget *> chain;
    QWidget *w = first;
    do {
        if (controls.contains(w) && !chain.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w && w != first);
    return chain;
}

} // namespace

TEST_F(FormTest, EveryControlSitsAtItsDesignedPlace)
{
    // The file has to be there before the form is made: start-up reads it, and without it an error
    // message opens that this test has not queued an answer for.
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;

    // Each rectangle is left, top, width and height in the form. Button1, for example, covers 8 to
    // 153 across, and Button2 starts at 159, which leaves a gap of 6.
    const std::vector<std::pair<Row, const gui::Control *>> rows = {
        {{"Button1", "QPushButton", {8, 8, 145, 49}, QStringLiteral("Otevřít textový soubor"), 0}, &f.Button1},
        {{"Button2", "QPushButton", {159, 8, 145, 49}, QStringLiteral("Uložit textový soubor"), 1}, &f.Button2},
        {{"Button3", "QPushButton", {310, 8, 145, 49}, QStringLiteral("Otevřít soubor s obrázkem"), 2}, &f.Button3},
        {{"Button4", "QPushButton", {461, 8, 145, 49}, QStringLiteral("Uložit soubor s obrázkem"), 3}, &f.Button4},
        {{"Memo1", "gui::TextPanel", {8, 77, 296, 476}, QStringLiteral("Memo1"), 4}, &f.Memo1},
        {{"Memo2", "gui::TextPanel", {616, 77, 168, 476}, {}, 5}, &f.Memo2},
        {{"Button5", "QPushButton", {615, 9, 169, 25}, QStringLiteral("Úvod"), 6}, &f.Button5},
        {{"CheckBox1", "QCheckBox", {624, 40, 153, 17}, QStringLiteral("Zobrazit fragment programu"), 7}, &f.CheckBox1},
        {{"Memo3", "gui::TextPanel", {8, 64, 776, 9}, QStringLiteral("M\r\ne\r\nm\r\no\r\n3"), 8}, &f.Memo3},
        {{"Image1", "QWidget", {314, 77, 296, 476}, {}, -1}, &f.Image1},
        {{"Image2", "QWidget", {608, 24, 17, 17}, {}, -1}, &f.Image2},
    };

    QList<QWidget *> tabbable;
    for (const auto &[row, control] : rows) {
        SCOPED_TRACE(row.name);
        QWidget *w = control->widget();
        EXPECT_EQ(w->parentWidget(), f.widget());
        EXPECT_STREQ(w->metaObject()->className(), row.widgetClass);
        EXPECT_EQ(control->bounds(), row.bounds);
        if (auto *memo = dynamic_cast<const gui::Memo *>(control)) {
            // Memo2 is the row with a null text: start-up has already replaced its content with
            // the introduction, which StartUpTitlesSizesAndIntroducesTheWindow checks.
            if (!row.text.isNull()) {
                EXPECT_EQ(memo->text(), row.text);
            }
            EXPECT_EQ(w->font(), f.widget()->font());
            EXPECT_EQ(w->focusPolicy(), Qt::StrongFocus);
        } else if (!row.text.isNull()) {
            EXPECT_EQ(textOf(w), row.text);
        }
        // The text panels are named for what they hold (below).
        if (!dynamic_cast<const gui::Memo *>(control)) {
            EXPECT_EQ(control->accessibleName(), row.text.isEmpty() ? QString::fromLatin1(row.name) : row.text);
        }
        if (row.tab >= 0) {
            // Before a row is added, the list size equals the number of tabbable rows seen so far.
            // Button5 has tab 6, so the six controls before it must already be in the list.
            EXPECT_EQ(tabbable.size(), row.tab);
            tabbable << w;
        } else {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        }
    }
    EXPECT_FALSE(f.CheckBox1.checked());
    EXPECT_TRUE(f.Image1.stretch());
    EXPECT_FALSE(f.Image1.hasPicture());
    EXPECT_TRUE(f.Image1.visible());
    EXPECT_FALSE(f.Image2.visible());
    // The loop only proved that the table is in order; this compares the table with the focus
    // chain the window really has.
    EXPECT_EQ(tabChain(f.Button1.widget(), tabbable), tabbable);

    EXPECT_EQ(f.Memo1.background(), QColor(0xD4, 0xD0, 0xC8));
    EXPECT_EQ(f.widget()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    // Tahoma at its 11 px where installed; else a stand-in no taller, whose letters are
    // no wider (EveryCaptionFitsItsControl).
    const QFontInfo font(f.widget()->font());
    if (font.family() == QLatin1StringView("Tahoma")) {
        EXPECT_EQ(font.pixelSize(), 11);
    } else {
        EXPECT_LE(font.pixelSize(), 11) << font.family().toStdString();
    }
    EXPECT_EQ(f.Timer1.interval(), 100);
    EXPECT_TRUE(f.Timer1.enabled());
}

// A screen reader tells the three text panels apart by their names and descriptions, in
// the window's language; the component names stay what the code calls them.
TEST_F(FormTest, TextPanelsAreNamedForAScreenReader)
{
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;
    // Hides the Row of the same name at the top of the file within this test.
    struct Row {
        const char *component;
        const gui::Memo *memo;
        QString name;
        QString description;
    };
    const Row rows[] = {
        {"Memo1", &f.Memo1, QStringLiteral("Text dokumentu"),
         QStringLiteral("Text otevřeného textového souboru, který lze upravit a uložit")},
        {"Memo2", &f.Memo2, QStringLiteral("Úvod a fragment programu"),
         QStringLiteral("Úvod k programu, nebo po zaškrtnutí Zobrazit fragment programu ukázka kódu posledního příkazu")},
        {"Memo3", &f.Memo3, QStringLiteral("Proužek ukázkového souboru"),
         QStringLiteral("Pracovní proužek s větou, kterou příkazy s textovým souborem zapíší do ukázkového souboru")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.component);
        // The component name and the accessible name are separate: name() must still give "Memo1"
        // while the screen reader gets the Czech text compared below.
        EXPECT_EQ(row.memo->name(), QLatin1StringView(row.component));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(row.memo->widget());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::EditableText);
        EXPECT_EQ(a->text(QAccessible::Name), row.name);
        EXPECT_EQ(a->text(QAccessible::Description), row.description);
    }
}

TEST_F(FormTest, StartUpTitlesSizesAndIntroducesTheWindow)
{
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;

    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.caption(), Caption);
    // A screen reader names the window by its caption when it gets the focus.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(f.widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), Caption);
    EXPECT_EQ(f.width(), 800);
    EXPECT_EQ(f.height(), 600);
    // The text has no byte order mark and keeps its CR LF, and the encoding found in the file is
    // remembered with the panel.
    EXPECT_EQ(f.Memo2.text(), QStringLiteral("Úvod\r\ndruhý řádek"));
    EXPECT_EQ(f.Memo2.encoding(), textfile::Encoding::Utf8);
    EXPECT_EQ(ProgramFolder, programDir.path() + u'/');

    const std::pair<gui::Button *, QString> hints[] = {
        {&f.Button1, QStringLiteral("Výběr textového souboru z media a jeho zobrazení v komponentě MEMO")},
        {&f.Button2, QStringLiteral("Uložení textu zobrazeného v komponentě MEMO do textového souboru na medium")},
        {&f.Button3, QStringLiteral("Výběr souboru s obrázkem z media a jeho zobrazení v komponentě IMAGE")},
        {&f.Button4, QStringLiteral("Uložení obrázku zobrazeného v komponentě IMAGE do souboru na medium")},
        {&f.Button5, QString()},
    };
    for (const auto &[button, hint] : hints) {
        SCOPED_TRACE(button->caption().toStdString());
        // A button shows hints exactly when it has a text for one; Button5 is the case without.
        EXPECT_EQ(button->showHint(), !hint.isEmpty());
        EXPECT_EQ(button->hint(), hint);
    }

    // Resizing moves nothing: no control is anchored to the right or bottom.
    const QRect memo = f.Memo2.bounds();
    // Larger than the designed 800 by 600 both ways, so a control tied to the right or bottom edge
    // would move.
    f.widget()->resize(1200, 900);
    settle();
    EXPECT_EQ(f.Memo2.bounds(), memo);
    f.widget()->showMaximized();
    settle();
    EXPECT_EQ(f.Memo2.bounds(), memo);
}

TEST_F(FormTest, HintsWakeAfterHalfASecondAndSleepAfterTwoAndAHalf)
{
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;

    // The wake-up delay is read from the style, because the requests below are sent straight to
    // the button and never wait for it.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);

    // Delivers the event Qt sends when the mouse has rested on a widget. sendEvent() returns only
    // after it is handled, so the event may live on the stack.
    auto askForHint = [](gui::Button &button) {
        QWidget *w = button.widget();
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w, &event);
    };
    askForHint(f.Button1);
    settle(50);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), f.Button1.hint());
    // The waits add up to 50 + 1500 = 1550 ms here, still inside the 2500 ms, and to 3050 ms after
    // the next one, safely past it.
    settle(1500);
    EXPECT_TRUE(QToolTip::isVisible()) << "hidden before 2500 ms";
    settle(1500);
    EXPECT_FALSE(QToolTip::isVisible()) << "still shown after 2500 ms";

    // This comes after the first hint has gone, so a visible tip could only come from Button5.
    askForHint(f.Button5); // no hint of its own
    settle(50);
    EXPECT_FALSE(QToolTip::isVisible());
}

// The designed size is given once; a window the user resized keeps its size when it is
// hidden and shown again, as on restoring it from minimised.
TEST_F(FormTest, TheWindowKeepsTheSizeTheUserGaveIt)
{
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;
    ASSERT_EQ(f.width(), 800);

    f.widget()->resize(1000, 700);
    settle();
    // The second round catches a size that survives the first showing but is set again on a later
    // one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        f.widget()->hide();
        settle();
        f.widget()->show();
        settle();
        EXPECT_EQ(f.clientSize(), QSize(1000, 700));
    }
    // Minimising changes the window state and is not the same path as hide() and show(), so it is
    // tried separately.
    f.widget()->showMinimized();
    settle();
    f.widget()->showNormal();
    settle();
    EXPECT_EQ(f.clientSize(), QSize(1000, 700));
}

TEST_F(FormTest, StartUpWithoutIntroductionReportsOnceAndStillFinishes)
{
    // An introduction in the working directory must not be taken for the program's own.
    QTemporaryDir cwd;
    QFile stray(cwd.filePath(QStringLiteral("uvod.txt")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("wrong folder");
    stray.close();
    // The working directory is changed only after the last ASSERT that could leave the test early,
    // and put back right after createForm(). Otherwise later tests would run in a folder that is
    // deleted when cwd goes out of scope.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(cwd.path());

    ModalDriver::Shown error;
    // Queued first, because the message opens inside createForm(), which does not return until it
    // is answered. The answer also copies what the window showed into error.
    modals.thenMessage(&error);
    createForm();
    QDir::setCurrent(oldCwd);
    TForm1 &f = *Form1;

    EXPECT_EQ(error.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.")
                              .arg(programFile(QStringLiteral("uvod.txt"))));
    EXPECT_EQ(error.title, QStringLiteral("form_tests"));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.buttons, 1);

    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.caption(), Caption);
    // The failed read leaves the panel as designed: its own name as text, and no encoding, since
    // no file was loaded.
    EXPECT_EQ(f.Memo2.text(), QStringLiteral("Memo2"));
    EXPECT_FALSE(f.Memo2.encoding().has_value());
    EXPECT_EQ(ProgramFolder, programDir.path() + u'/');
    // The folder, caption and hints are set although the introduction is missing, which shows that
    // start-up went on after the message.
    EXPECT_TRUE(f.Button4.showHint());
    EXPECT_FALSE(f.Button4.hint().isEmpty());

    // "Úvod" finds it once it is there.
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    click(f.Button5);
    EXPECT_EQ(f.Memo2.text(), QStringLiteral("Úvod\r\ndruhý řádek"));
}

// A main window that cannot be made is reported, and the program ends with a failure
// status instead of waiting in an event loop that no window could ever close.
struct UnmakeableForm {
    // As the constructor throws, no object ever exists, so neither created() nor show() can be
    // called on one.
    UnmakeableForm() { throw gui::OpenError(QStringLiteral("/nowhere/form"), QStringLiteral("No such device")); }
    void created() {}
    void show() {}
};

TEST_F(FormTest, AMainWindowThatCannotBeMadeEndsTheProgramWithAFailure)
{
    static UnmakeableForm *slot = nullptr;
    ModalDriver::Shown error;
    modals.thenMessage(&error);
    EXPECT_FALSE(application().createForm(slot));
    // The pointer is not left at a half-made form.
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.text, QStringLiteral("Cannot open file \"/nowhere/form\". No such device."));

    // Should the loop run, the timer ends it. It must never fire outside a loop: exit()
    // called then makes every later event loop, a modal window's too, end at once.
    bool loopRan = false;
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [&] { loopRan = true; QCoreApplication::exit(0); });
    // With a timeout of 0 it fires in the first pass of any event loop. If run() started one,
    // loopRan would become true and the status would be 0, so both checks below would fail. When
    // run() returns at once, the timer is destroyed at the end of the test without firing.
    stopper.start(0);
    EXPECT_EQ(application().run(), EXIT_FAILURE);
    EXPECT_FALSE(loopRan);
}

TEST(ErrorWindow, AddsAFullStopOnlyAfterCharactersAboveIt)
{
    // "Above" refers to the character code of the last character. The full stop is 0x2E: a slash
    // (0x2F), a digit, a letter or č lies above it and gets one, while a hyphen (0x2D), comma,
    // closing bracket, quotation mark, exclamation mark or space lies below and does not. A
    // message already ending in a full stop gets no second one, and an empty one stays empty.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Disk full"), QStringLiteral("Disk full.")},
        {QStringLiteral("Ends in a digit 0"), QStringLiteral("Ends in a digit 0.")},
        {QStringLiteral("slash/"), QStringLiteral("slash/.")},
        {QStringLiteral("Czech č"), QStringLiteral("Czech č.")},
        {QStringLiteral("Done."), QStringLiteral("Done.")},
        {QStringLiteral("Unknown picture file extension (.png)"), QStringLiteral("Unknown picture file extension (.png)")},
        {QStringLiteral("Stop!"), QStringLiteral("Stop!")},
        {QStringLiteral("a,"), QStringLiteral("a,")},
        {QStringLiteral("a-"), QStringLiteral("a-")},
        {QStringLiteral("\"quoted\""), QStringLiteral("\"quoted\"")},
        {QStringLiteral("space "), QStringLiteral("space ")},
        {QString(), QString()},
    };
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(gui::Application::errorWindowText(message), shown) << message.toStdString();
}

TEST(ApplicationTitle, IsTheExecutableNameBeforeItsFirstDotInLowerCase)
{
    // The first letter keeps its case and only the rest is lowered: DIALOGY.BIN gives "Dialogy",
    // while dialogy stays as it is. Only dots in the file name count, so the folder /x.y/ does not
    // cut the title short, and Project1.v2.exe ends at its first dot.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/dialogy"), QStringLiteral("dialogy")},
        {QStringLiteral("/opt/Dialogy"), QStringLiteral("Dialogy")},
        {QStringLiteral("/opt/DIALOGY.BIN"), QStringLiteral("Dialogy")},
        {QStringLiteral("/x.y/Project1.v2.exe"), QStringLiteral("Project1")},
        {QStringLiteral("/a/X"), QStringLiteral("X")},
    };
    for (const auto &[path, title] : cases)
        EXPECT_EQ(gui::Application::titleForExecutable(path), title) << path.toStdString();
}

TEST_F(FormTest, TheKeyboardReachesEveryControlInTheDesignedOrder)
{
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;
    f.widget()->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key presses below
    // would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.widget()));

    // Button1 stands at both ends, so the list also proves that Tab wraps round from Memo3.
    const gui::Control *order[] = {&f.Button1, &f.Button2, &f.Button3, &f.Button4, &f.Memo1,
                                   &f.Memo2,   &f.Button5, &f.CheckBox1, &f.Memo3, &f.Button1};
    f.Button1.widget()->setFocus(Qt::TabFocusReason);
    for (const gui::Control *expected : order) {
        SCOPED_TRACE(expected->name().toStdString());
        ASSERT_EQ(QApplication::focusWidget(), expected->widget());
        // In the memos too, Tab must move the focus on and not be typed into the text; otherwise
        // the next round finds the focus unchanged.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }

    // Space presses the focused button and ticks the check box.
    f.Memo2.setText(QStringLiteral("typed"));
    f.Button5.widget()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.Button5.widget(), Qt::Key_Space);
    EXPECT_EQ(f.Memo2.text(), QStringLiteral("Úvod\r\ndruhý řádek"));
    f.CheckBox1.widget()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.CheckBox1.widget(), Qt::Key_Space);
    EXPECT_TRUE(f.CheckBox1.checked());
}

namespace {

// How far right a caption's ink reaches, in the control's pixels, drawn from the left edge
// unclipped with the control's font at the screen's pixel ratio.
qreal inkWidth(const QWidget *control, const QString &text)
{
    const qreal ratio = control->devicePixelRatioF();
    const QFontMetricsF metrics(control->font(), control);
    // The spare 40 pixels leave room for ink that reaches beyond the advance width, which would
    // otherwise be cut off and measured too short.
    const QSize room(int(metrics.horizontalAdvance(text)) + 40, int(metrics.height()) + 4);
    // The image is sized in device pixels, while the painter works in the control's own. Room of
    // 100 by 20 at a ratio of 2 becomes 200 by 40, and the ratio set on the next line makes the
    // drawing scale to match.
    QImage image((QSizeF(room) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.setFont(control->font());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(room)), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // Goes from the right edge inwards, so the first column with a pixel that is not pure white is
    // the last one with ink. Its right edge counts, hence x + 1: column 199 at a ratio of 2 gives
    // 100. Faint smoothing at a letter's edge counts as ink too.
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return (x + 1) / ratio;
        }
    }
    // Nothing was drawn, as for an empty or blank text.
    return 0;
}

} // namespace

// Each designed caption fits the room its control's style leaves it (for the check box:
// after the indicator and its spacing), by the advance of its letters and by the ink they
// leave, with the font the window really uses. ctest runs this at 1x and again at 2x.
TEST_F(FormTest, EveryCaptionFitsItsControl)
{
    putProgramFile(QStringLiteral("uvod.txt"), Introduction);
    createForm();
    TForm1 &f = *Form1;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    // Confirms that the scale asked for took effect; otherwise a run meant for 2x could pass while
    // measuring at 1x.
    if (!scale.isEmpty()) {
        EXPECT_EQ(f.widget()->devicePixelRatioF(), scale.toDouble());
    }

    const gui::Control *controls[] = {&f.Button1, &f.Button2, &f.Button3, &f.Button4, &f.Button5, &f.CheckBox1};
    for (const gui::Control *control : controls) {
        QWidget *w = control->widget();
        const QString text = textOf(w);
        SCOPED_TRACE(text.toStdString());
        // An empty caption would fit anywhere and prove nothing.
        ASSERT_FALSE(text.isEmpty());
        QStyleOptionButton option;
        option.initFrom(w);
        option.text = text;
        const bool box = qobject_cast<QCheckBox *>(w) != nullptr;
        // The style is asked for the part of the control left for its contents, which is smaller
        // than the control and depends on the kind of button.
        const QRect room =
            w->style()->subElementRect(box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, w);
        ASSERT_TRUE(w->rect().contains(room));
        EXPECT_LE(QFontMetricsF(w->font(), w).horizontalAdvance(text), room.width())
            << QFontInfo(w->font()).family().toStdString() << " " << QFontInfo(w->font()).pixelSize() << " px";
        // Checked besides the advance because the two can differ: a glyph may draw past its
        // advance, or end short of it.
        EXPECT_LE(inkWidth(w, text), room.width());
    }
}
