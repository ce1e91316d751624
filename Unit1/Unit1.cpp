#include "Unit1/Unit1.h"

#include "gui/Application.h"
#include "gui/Exceptions.h"
#include "gui/Messages.h"
#include "gui/Random.h"

#include "Version.h"

#include <QDir>
#include <QFileInfo>

TForm1 *Form1 = nullptr;
QString ProgramFolder;
QChar BannerChars[21];
qint32 BannerPos = 0;

namespace {

const QString TextFilter = QStringLiteral("Texty (*.txt)|*.txt");
const QString PictureFilter = QStringLiteral("Obrázky (*.bmp)|*.bmp");
const QString SampleSentence = QStringLiteral("Zkuste použít nějaký jiný text.");
const QString Cancelled = QStringLiteral("Operace ukončena");

// The samples live in the user's home folder, where nobody else can plant a file.
QString sampleTextFile()
{
    return QDir::homePath() + QStringLiteral("/aaa.txt");
}

QString samplePictureFile()
{
    return QDir::homePath() + QStringLiteral("/aaa.bmp");
}

// True when anything, even a dangling link, already has this name.
bool nameTaken(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.exists() || info.isSymLink();
}

// The last step of every file command: with the check box ticked, the side panel shows
// the code that just ran. The folder is taken afresh, so it is found even when start-up
// could not set ProgramFolder.
void ShowFragment(const QString &fragmentName)
{
    const QString fileName = gui::Application::executableFolder() + fragmentName;
    if (Form1->CheckBox1.checked())
        Form1->Memo2.LoadFromFile(fileName);
}

} // namespace

void TForm1::FormCreate()
{
    setOuterSize(800, 600);
    setCaption(QStringLiteral("Dialog - práce se textovými a obrazovými soubory (čtení a ukládání)"));

    // Hints come before the introduction, so that a missing introduction costs nothing else.
    Button1.setShowHint(true);
    Button1.setHint(QStringLiteral("Výběr textového souboru z media a jeho zobrazení v komponentě MEMO"));
    Button2.setShowHint(true);
    Button2.setHint(QStringLiteral("Uložení textu zobrazeného v komponentě MEMO do textového souboru na medium"));
    Button3.setShowHint(true);
    Button3.setHint(QStringLiteral("Výběr souboru s obrázkem z media a jeho zobrazení v komponentě IMAGE"));
    Button4.setShowHint(true);
    Button4.setHint(QStringLiteral("Uložení obrázku zobrazeného v komponentě IMAGE do souboru na medium"));

    LoadIntroduction();
}

void LoadIntroduction()
{
    // The program's folder first: the introduction lies beside the executable, wherever
    // the program was started from.
    ProgramFolder = gui::Application::executableFolder();
    Form1->Memo2.LoadFromFile(ProgramFolder + QStringLiteral("uvod.txt"));
}

void ShowIntroduction()
{
    Form1->Memo2.LoadFromFile(ProgramFolder + QStringLiteral("uvod.txt"));
}

void TForm1::Button5Click()
{
    ShowIntroduction();
}

// The four file commands below look alike on purpose: each is cut whole, at build time,
// into the fragment its command shows in the side panel (OTS1.txt, UTS1.txt, OPS1.txt,
// UPS1.txt), so each must read on its own from its first line to its last. Keep the
// shared steps written out in each rather than folding them into a helper.
void TForm1::Button1Click()
{
    OpenDialog1.setFilter(TextFilter);
    SaveDialog1.setFileName(sampleTextFile());
    Memo3.setText(SampleSentence);
    if (!nameTaken(SaveDialog1.fileName()))
        Memo3.SaveToFile(SaveDialog1.fileName());
    OpenDialog1.setFileName(sampleTextFile());
    if (OpenDialog1.Execute()) {
        gui::ShowMessage(QStringLiteral("Otevírá se soubor: ") + OpenDialog1.fileName());
        Memo1.LoadFromFile(OpenDialog1.fileName());
    } else {
        gui::ShowMessage(Cancelled);
    }
    ShowFragment(QStringLiteral("OTS1.txt"));
}

void TForm1::Button2Click()
{
    SaveDialog1.setFilter(TextFilter);
    SaveDialog1.setFileName(sampleTextFile());
    Memo3.setText(SampleSentence);
    if (!nameTaken(SaveDialog1.fileName()))
        Memo3.SaveToFile(SaveDialog1.fileName());
    if (SaveDialog1.Execute()) {
        gui::ShowMessage(QStringLiteral("Ukládá se soubor: ") + SaveDialog1.fileName());
        Memo1.SaveToFile(SaveDialog1.fileName());
    } else {
        gui::ShowMessage(Cancelled);
    }
    ShowFragment(QStringLiteral("UTS1.txt"));
}

void TForm1::Button3Click()
{
    OpenPictureDialog1.setFilter(PictureFilter);
    SavePictureDialog1.setFileName(samplePictureFile());
    if (!nameTaken(SavePictureDialog1.fileName()))
        Image2.SaveToFile(SavePictureDialog1.fileName());
    if (OpenPictureDialog1.Execute()) {
        gui::ShowMessage(QStringLiteral("Otevírá se soubor: ") + OpenPictureDialog1.fileName());
        Image1.LoadFromFile(OpenPictureDialog1.fileName());
    } else {
        gui::ShowMessage(Cancelled);
    }
    ShowFragment(QStringLiteral("OPS1.txt"));
}

void TForm1::Button4Click()
{
    SavePictureDialog1.setFilter(PictureFilter);
    SavePictureDialog1.setFileName(samplePictureFile());
    if (!nameTaken(SavePictureDialog1.fileName()))
        Image2.SaveToFile(SavePictureDialog1.fileName());
    if (SavePictureDialog1.Execute()) {
        QString target = SavePictureDialog1.fileName();
        if (!target.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
            target += QStringLiteral(".bmp");
        if (!Image1.hasPicture())
            throw gui::Exception(QStringLiteral("Panel neobsahuje žádný obrázek, není co uložit"));
        gui::ShowMessage(QStringLiteral("Ukládá se soubor: ") + target);
        Image1.SaveToFile(target);
    } else {
        gui::ShowMessage(Cancelled);
    }
    ShowFragment(QStringLiteral("UPS1.txt"));
}

void TForm1::Timer1Timer()
{
    DrawBannerStep();
}

void DrawBannerStep()
{
    // Twenty characters, one per banner position.
    static_assert(sizeof(" Dialogy - verze " DIALOGY_VERSION) == 21, "the credit line holds 20 characters");
    static const QString Credit = QStringLiteral(" Dialogy - verze " DIALOGY_VERSION);
    for (int i = 1; i <= 20; ++i)
        BannerChars[i] = Credit[i - 1];

    gui::Canvas &canvas = Form1->canvas();
    canvas.setFontName(QStringLiteral("Courier New"));
    ++BannerPos;
    if (BannerPos > 20) {
        BannerPos = 1;
        canvas.setFontColour(QColor(gui::Random(256), 0, 0));
    }
    // Measured from the outer size, drawn in client coordinates.
    const int x = Form1->width() / 2 - 150 + 14 * BannerPos;
    const int y = Form1->height() - 48;
    canvas.TextOut(x, y, QString(BannerChars[BannerPos]));
}
