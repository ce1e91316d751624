#pragma once

#include <QSize>
#include <QWidget>

namespace gui {

// The form's top-level widget: it keeps the outer size asked for until the window
// manager has told the frame's size.
class FormWidget : public QWidget {
public:
    FormWidget();

    void setOuterSize(QSize outer);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyOuterSize();
    QSize m_outer;
};

} // namespace gui
