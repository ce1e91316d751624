/*
 * Forwards caption and checked state to a QCheckBox, which holds both.
 */
#include "gui/CheckBox.h"

#include "gui/Form.h"

#include <QCheckBox>

namespace gui {

CheckBox::CheckBox(Form &owner) : Control(new QCheckBox(owner.widget())) {}

QCheckBox *CheckBox::box() const
{
    return static_cast<QCheckBox *>(m_widget);
}

void CheckBox::setCaption(const QString &caption)
{
    // Mnemonic marks are left out of the spoken name, and a name set earlier by setName() is
    // replaced.
    m_widget->setAccessibleName(QString(caption).remove(u'&'));
    box()->setText(caption);
}

QString CheckBox::caption() const
{
    return box()->text();
}

void CheckBox::setChecked(bool checked)
{
    box()->setChecked(checked);
}

bool CheckBox::checked() const
{
    return box()->isChecked();
}

} // namespace gui
