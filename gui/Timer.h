#pragma once

#include <functional>

class QTimer;

namespace gui {

class Form;

// A repeating timer whose ticks run through the application's guard.
class Timer {
public:
    explicit Timer(Form &owner);

    void setInterval(int milliseconds);
    int interval() const;
    void setEnabled(bool enabled);
    bool enabled() const;

    std::function<void()> onTimer;

    // One tick by hand, on the same guarded path as a real one.
    void fire();

private:
    QTimer *m_timer;
};

} // namespace gui
