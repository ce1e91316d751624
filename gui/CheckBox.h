/*
 * Declares a check box control that keeps no state beyond the widget pointer inherited from
 * Control.
 */
#pragma once

#include "gui/Control.h"

class QCheckBox;

namespace gui {

class Form;

class CheckBox : public Control {
public:
    explicit CheckBox(Form &owner);

    void setCaption(const QString &caption);
    QString caption() const;
    void setChecked(bool checked);
    bool checked() const;

private:
    QCheckBox *box() const;
};

} // namespace gui
