#include "Unit1/Unit1.h"

#include "gui/Application.h"

int main(int argc, char **argv)
{
    gui::Application application(argc, argv);
    application.createForm(Form1);
    return application.run();
}
