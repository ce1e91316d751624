#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace gui {

// The form's top-level widget: it gives the window the outer size asked for when it is
// first shown, and once more when the window manager has told the frame's size; after
// that the size is the user's.
class FormWidget : public QWidget {
public:
    FormWidget();

    void setOuterSize(QSize outer);

    // Called with the local files dropped anywhere on the window; none set, no drops.
    const std::function<void(const QList<QUrl> &)> *dropHandler = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyOuterSize();
    QSize m_outer;
    QSize m_applied;      // the inner size our last resize asked for
    bool m_shown = false; // shown at least once

};

} // namespace gui
