/*
 * Builds the main window: the TForm1 constructor places the controls, ties their events to the
 * TForm1 handlers and fills in placeholder texts, some of which the handlers later replace. The
 * handlers run when an event calls them through the callbacks stored here, and FormCreate is
 * stored the same way. The hidden Image2 receives the picture painted by sampleBitmap, which the
 * picture commands write out as their sample file.
 */
#include "Unit1/Unit1.h"

#include "gui/SystemColours.h"
#include "picture/Picture.h"

#include <QImage>
#include <QPainter>

namespace {

// The sample picture the picture commands offer: a small landscape of the program's own.
QImage sampleBitmap()
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor(0x87, 0xCE, 0xEB));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xD7, 0x00));
    painter.drawEllipse(QRect(28, 6, 13, 13));
    painter.setBrush(QColor(0x22, 0x8B, 0x22));
    painter.drawRect(0, 32, 48, 16);
    painter.setBrush(QColor(0xB2, 0x22, 0x22));
    // The house covers rows 22 to 33, two rows into the grass that starts at row 32, so it has to
    // be painted after the grass.
    painter.drawRect(8, 22, 14, 12);
    return image;
}

} // namespace

// The window as designed: every control at its pixels in the client area.
TForm1::TForm1()
    : Button1(*this), Button2(*this), OpenDialog1(*this), SaveDialog1(*this),
      OpenPictureDialog1(*this), SavePictureDialog1(*this), Button3(*this), Button4(*this),
      Memo1(*this), Image1(*this), Memo2(*this), Button5(*this), CheckBox1(*this), Memo3(*this),
      Image2(*this), Timer1(*this)
{
    setCaption(QStringLiteral("Form1"));
    setOuterSize(800, 600);
    setDesignFont(QStringLiteral("Tahoma"), 11);

    Button1.setName(QStringLiteral("Button1"));
    Button1.setBounds(8, 8, 145, 49);
    Button1.setCaption(QStringLiteral("Otevřít textový soubor"));
    Button1.onClick = [this] { Button1Click(); };

    Button2.setName(QStringLiteral("Button2"));
    // The four command buttons are 145 wide with a gap of 6, so each starts 151 to the right of
    // the one before: 8, 159, 310, 461.
    Button2.setBounds(159, 8, 145, 49);
    Button2.setCaption(QStringLiteral("Uložit textový soubor"));
    Button2.onClick = [this] { Button2Click(); };

    Button3.setName(QStringLiteral("Button3"));
    Button3.setBounds(310, 8, 145, 49);
    Button3.setCaption(QStringLiteral("Otevřít soubor s obrázkem"));
    Button3.onClick = [this] { Button3Click(); };

    Button4.setName(QStringLiteral("Button4"));
    Button4.setBounds(461, 8, 145, 49);
    Button4.setCaption(QStringLiteral("Uložit soubor s obrázkem"));
    Button4.onClick = [this] { Button4Click(); };

    Memo1.setName(QStringLiteral("Memo1"));
    // The right edge, 8 + 296 = 304, lines up with that of Button2, 159 + 145.
    Memo1.setBounds(8, 77, 296, 476);
    Memo1.setBackground(gui::systemColour(gui::SystemColour::InactiveCaptionText));
    Memo1.setText(QStringLiteral("Memo1"));
    Memo1.setAccessibleName(QStringLiteral("Text dokumentu"));
    Memo1.setAccessibleDescription(QStringLiteral("Text otevřeného textového souboru, který lze upravit a uložit"));

    Memo2.setName(QStringLiteral("Memo2"));
    Memo2.setBounds(616, 77, 168, 476);
    Memo2.setText(QStringLiteral("Memo2"));
    Memo2.setAccessibleName(QStringLiteral("Úvod a fragment programu"));
    Memo2.setAccessibleDescription(
        QStringLiteral("Úvod k programu, nebo po zaškrtnutí Zobrazit fragment programu ukázka kódu posledního příkazu"));

    Button5.setName(QStringLiteral("Button5"));
    Button5.setBounds(615, 9, 169, 25);
    Button5.setCaption(QStringLiteral("Úvod"));
    Button5.onClick = [this] { Button5Click(); };

    CheckBox1.setName(QStringLiteral("CheckBox1"));
    CheckBox1.setBounds(624, 40, 153, 17);
    CheckBox1.setCaption(QStringLiteral("Zobrazit fragment programu"));
    CheckBox1.setChecked(false);

    Memo3.setName(QStringLiteral("Memo3"));
    Memo3.setBounds(8, 64, 776, 9);
    // One letter to a line; the text commands put the sample sentence here before they save the
    // strip to a file.
    Memo3.setLines({QStringLiteral("M"), QStringLiteral("e"), QStringLiteral("m"), QStringLiteral("o"),
                    QStringLiteral("3")});
    Memo3.setAccessibleName(QStringLiteral("Proužek ukázkového souboru"));
    Memo3.setAccessibleDescription(
        QStringLiteral("Pracovní proužek s větou, kterou příkazy s textovým souborem zapíší do ukázkového souboru"));

    Image1.setName(QStringLiteral("Image1"));
    Image1.setBounds(314, 77, 296, 476);
    Image1.setStretch(true);
    // The drawing helper starts while the user chooses a picture.
    OpenPictureDialog1.onShow = [] { gui::Image::prepareHelper(); };

    Image2.setName(QStringLiteral("Image2"));
    // Hidden, so its overlap with Button5 does not show; it holds the picture that Button3Click
    // and Button4Click save when the sample file's name is still free.
    Image2.setBounds(608, 24, 17, 17);
    Image2.setVisible(false);
    Image2.setPicture(picture::bitmapPicture(sampleBitmap()));

    setTabOrder({&Button1, &Button2, &Button3, &Button4, &Memo1, &Memo2, &Button5, &CheckBox1, &Memo3});

    Timer1.setInterval(100);
    // Each tick draws one of the twenty banner characters, so a full round takes twenty ticks.
    Timer1.onTimer = [this] { Timer1Timer(); };
    Timer1.setEnabled(true);

    // Stored, not called: FormCreate ends in LoadIntroduction, which reaches Memo2 through the
    // global Form1, so that pointer must be set before it runs.
    onCreate = [this] { FormCreate(); };
}
