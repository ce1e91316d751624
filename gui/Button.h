#pragma once

#include "gui/Control.h"

#include <functional>

class QPushButton;

namespace gui {

class Form;

// A push button; its click runs through the application's guard.
class Button : public Control {
public:
    explicit Button(Form &owner);

    void setCaption(const QString &caption);
    QString caption() const;

    // Hints appear 500 ms after the pointer comes to rest and go after 2500 ms, and only
    // when the hint display is on.
    void setHint(const QString &hint);
    QString hint() const;
    void setShowHint(bool show);
    bool showHint() const;

    std::function<void()> onClick;
    // A click by hand, on the same guarded path as a real one.
    void click();

    static constexpr int HintPauseMs = 500;
    static constexpr int HintHideMs = 2500;

private:
    QPushButton *button() const;
    QString m_hint;
    bool m_showHint = false;
};

} // namespace gui
