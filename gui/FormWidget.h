#pragma once

#include <QSize>
#include <QWidget>

namespace gui {

// The form's top-level widget: it gives the window the outer size asked for when it is
// first shown, and once more when the window manager has told the frame's size; after
// that the size is the user's.
class FormWidget : public QWidget {
public:
    FormWidget();

    void setOuterSize(QSize outer);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyOuterSize();
    QSize m_outer;
    QSize m_applied;      // the inner size our last resize asked for
    bool m_shown = false; // shown at least once

};

} // namespace gui
