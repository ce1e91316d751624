#pragma once

#include "gui/Button.h"
#include "gui/CheckBox.h"
#include "gui/FileDialogs.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Memo.h"
#include "gui/Timer.h"

#include <QChar>
#include <QString>

// The main window: its controls in declaration order, then its handlers.
class TForm1 : public gui::Form {
public:
    TForm1();

    gui::Button Button1;
    gui::Button Button2;
    gui::OpenDialog OpenDialog1;
    gui::SaveDialog SaveDialog1;
    gui::OpenDialog OpenPictureDialog1;
    gui::SaveDialog SavePictureDialog1;
    gui::Button Button3;
    gui::Button Button4;
    gui::Memo Memo1;
    gui::Image Image1;
    gui::Memo Memo2;
    gui::Button Button5;
    gui::CheckBox CheckBox1;
    gui::Memo Memo3;
    gui::Image Image2;
    gui::Timer Timer1;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void FormCreate();
    void Button5Click();
    void Timer1Timer();
};

extern TForm1 *Form1;

// The executable's folder, ending in "/"; set by LoadIntroduction.
extern QString ProgramFolder;

// The credit line, 1-based like the rest of the banner's arithmetic, and the position
// drawn last (0 before the first tick).
extern QChar BannerChars[21];
extern qint32 BannerPos;

void LoadIntroduction();
void ShowIntroduction();
void DrawBannerStep();
