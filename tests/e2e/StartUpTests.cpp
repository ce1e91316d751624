#include "E2eFixture.h"

TEST_F(EndToEnd, TheWindowComesUpTitledSizedAndPainted)
{
    start();
    EXPECT_EQ(x->xdotool({QStringLiteral("getwindowname"), window}), Caption);
    // Bare Xvfb has no window manager, so the frame is the client area.
    EXPECT_EQ(frame.size(), QSize(800, 600));

    // The introduction lies beside the executable, not in the working directory: no
    // error window at start.
    EXPECT_FALSE(x->windowExists(QStringLiteral("^dialogy$")));

    const QImage shot = x->screenshot(cwd.filePath(QStringLiteral("shot.png")));
    ASSERT_FALSE(shot.isNull());
    // Inside Memo1, away from its text and frame: the light panel colour.
    EXPECT_EQ(at(shot, frame, 150, 400), QColor(0xD4, 0xD0, 0xC8));
    // The button face between Button1 and Button2, and below the side panel, is one colour,
    // and a light one.
    const QColor face = at(shot, frame, 156, 30);
    EXPECT_EQ(at(shot, frame, 700, 580), face);
    EXPECT_GT(face.lightness(), 200);
    // Memo2 is a white text box at its designed place.
    EXPECT_EQ(at(shot, frame, 618, 300), QColor(Qt::white)); // its left margin
    EXPECT_EQ(at(shot, frame, 612, 400), face);
}
