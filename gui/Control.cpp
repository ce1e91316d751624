/*
 * Passes place, visibility and names straight to the Qt widget, which is the only place they are
 * kept.
 */
#include "gui/Control.h"

#include <QWidget>

namespace gui {

void Control::setBounds(int left, int top, int width, int height)
{
    m_widget->setGeometry(left, top, width, height);
}

QRect Control::bounds() const
{
    return m_widget->geometry();
}

void Control::setVisible(bool visible)
{
    m_widget->setVisible(visible);
}

void Control::setName(const QString &name)
{
    m_widget->setObjectName(name);
    // Only a fallback: a caption or accessible name set earlier survives, and one set later
    // overwrites this.
    if (m_widget->accessibleName().isEmpty())
        m_widget->setAccessibleName(name);
}

QString Control::name() const
{
    return m_widget->objectName();
}

QString Control::accessibleName() const
{
    return m_widget->accessibleName();
}

void Control::setAccessibleName(const QString &name)
{
    m_widget->setAccessibleName(name);
}

void Control::setAccessibleDescription(const QString &description)
{
    m_widget->setAccessibleDescription(description);
}

QString Control::accessibleDescription() const
{
    return m_widget->accessibleDescription();
}

bool Control::visible() const
{
    // isHidden() reflects the control's own setting, so a control on a form not yet shown still
    // counts as visible.
    return !m_widget->isHidden();
}

} // namespace gui
