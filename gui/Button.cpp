/*
 * Wraps a QPushButton so that its hint and its click both run through this class. Tooltip requests
 * are caught by an event filter, which reads the hint and its flag afresh each time. Clicks, real
 * or by hand, meet in click(), which hands the handler to the application's guard.
 */
#include "gui/Button.h"

#include "gui/Application.h"
#include "gui/Form.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>

namespace gui {

namespace {

// Shows the button's hint for a fixed time, and nothing while its hint display is off.
class HintFilter : public QObject {
public:
    explicit HintFilter(Button *button) : QObject(button->widget()), m_button(button) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        if (m_button->showHint() && !m_button->hint().isEmpty()) {
            const auto *help = static_cast<QHelpEvent *>(event);
            QToolTip::showText(help->globalPos(), m_button->hint(), m_button->widget(), {},
                               Button::HintHideMs);
        } else {
            QToolTip::hideText();
        }
        // Consumed in both cases, so the widget's own tooltip handling never sees the request.
        return true;
    }

private:
    Button *m_button;
};

} // namespace

Button::Button(Form &owner) : Control(new QPushButton(owner.widget()))
{
    // The filter is a child of the widget it watches, so Qt deletes the two together.
    m_widget->installEventFilter(new HintFilter(this));
    QObject::connect(button(), &QPushButton::clicked, m_widget, [this] { click(); });
}

QPushButton *Button::button() const
{
    return static_cast<QPushButton *>(m_widget);
}

void Button::setCaption(const QString &caption)
{
    // The accessible name drops the mnemonic marks: "&Open" is read as "Open".
    m_widget->setAccessibleName(QString(caption).remove(u'&'));
    button()->setText(caption);
}

QString Button::caption() const
{
    return button()->text();
}

void Button::setHint(const QString &hint)
{
    m_hint = hint;
}

QString Button::hint() const
{
    return m_hint;
}

void Button::setShowHint(bool show)
{
    m_showHint = show;
}

bool Button::showHint() const
{
    return m_showHint;
}

void Button::click()
{
    if (onClick)
        Application::instance()->guard(onClick);
}

} // namespace gui
