/*
 * Runs a callback at a set interval through a QTimer parented to the form's widget; each tick goes
 * through fire(), which does nothing while no callback is set.
 */
#include "gui/Timer.h"

#include "gui/Application.h"
#include "gui/Form.h"

#include <QTimer>
#include <QWidget>

namespace gui {

Timer::Timer(Form &owner) : m_timer(new QTimer(owner.widget()))
{
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fire(); });
}

void Timer::setInterval(int milliseconds)
{
    m_timer->setInterval(milliseconds);
}

int Timer::interval() const
{
    return m_timer->interval();
}

void Timer::setEnabled(bool enabled)
{
    // Starting a running timer begins its interval anew.
    if (enabled)
        m_timer->start();
    else
        m_timer->stop();
}

bool Timer::enabled() const
{
    return m_timer->isActive();
}

void Timer::fire()
{
    if (onTimer)
        Application::instance()->guard(onTimer);
}

} // namespace gui
