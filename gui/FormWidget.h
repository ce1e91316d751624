#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace gui {

// The form's top-level widget: it keeps the outer size asked for until the window
// manager has told the frame's size.
class FormWidget : public QWidget {
public:
    FormWidget();

    void setOuterSize(QSize outer);

    // Called with the local files dropped anywhere on the window; none set, no drops.
    const std::function<void(const QStringList &)> *dropHandler = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyOuterSize();
    QSize m_outer;
};

} // namespace gui
