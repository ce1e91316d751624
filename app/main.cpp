#include "Unit1/Unit1.h"

#include "app/AppIcon.h"
#include "gui/Application.h"

int main(int argc, char **argv)
{
    gui::Application application(argc, argv);
    application.setIcon({drawAppIcon(16), drawAppIcon(32), drawAppIcon(48), drawAppIcon(64)});
    application.createForm(Form1);
    return application.run();
}
