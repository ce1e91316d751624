#include "gui/Form.h"

#include "gui/Application.h"
#include "gui/CanvasWidget.h"
#include "gui/FormWidget.h"
#include "gui/SystemColours.h"
#include "gui/Wait.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDropEvent>
#include <QFont>
#include <QFontDatabase>
#include <QMimeData>
#include <QPalette>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace gui {

namespace {

// A plain top-level widget is told to screen readers as a client area ("filler"); the
// form is the application's window, so that readers name it when it gets the focus.
QAccessibleInterface *formAccessible(const QString &, QObject *object)
{
    auto *form = object && object->isWidgetType() ? dynamic_cast<FormWidget *>(object) : nullptr;
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

} // namespace

FormWidget::FormWidget()
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void FormWidget::setOuterSize(QSize outer)
{
    m_outer = outer;
    applyOuterSize();
}

void FormWidget::applyOuterSize()
{
    if (!m_outer.isValid())
        return;
    const QSize frame = frameGeometry().size() - size();
    m_applied = m_outer - frame;
    resize(m_applied);
}

void FormWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing again (restored from minimised, say) keeps whatever size the user gave it.
    if (std::exchange(m_shown, true))
        return;
    // The frame is known only once the window is mapped, and with some window managers
    // a moment after that. By then the user may have resized the window: a size other
    // than the one asked for is theirs.
    applyOuterSize();
    QTimer::singleShot(50, this, [this] {
        if (size() == m_applied)
            applyOuterSize();
    });
}

namespace {

QList<QUrl> fileAddresses(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files << url;
    }
    return files;
}

} // namespace

// Drops are watched for the whole window: the text panels would otherwise take a
// dropped file's name as text.
bool FormWidget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || target->window() != this || !dropHandler || !*dropHandler)
        return QWidget::eventFilter(watched, event);
    auto *drop = static_cast<QDropEvent *>(event);
    // While a command waits, no other one starts.
    if (Wait::active()) {
        drop->ignore();
        return true;
    }
    const QList<QUrl> files = fileAddresses(drop->mimeData());
    if (files.isEmpty())
        return QWidget::eventFilter(watched, event);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    // The files open once the drop is over, so the dragging program is not kept waiting
    // while an error window stands open.
    if (type == QEvent::Drop) {
        QTimer::singleShot(0, this, [this, files] {
            if (dropHandler && *dropHandler)
                Application::instance()->guard([&] { (*dropHandler)(files); });
        });
    }
    return true;
}

// The surface is the form's first child, so every control made afterwards lies above it;
// picture panels put themselves below it.
Form::Form()
    : m_widget(new FormWidget), m_canvasWidget(new CanvasWidget(m_widget)), m_canvas(m_canvasWidget)
{
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window, systemColour(SystemColour::ButtonFace));
    palette.setColor(QPalette::WindowText, systemColour(SystemColour::WindowText));
    m_widget->setPalette(palette);
    m_widget->setAutoFillBackground(true);
    m_widget->dropHandler = &onDropFiles;
    m_widget->setAcceptDrops(true);
    qApp->installEventFilter(m_widget);
}

Form::~Form()
{
    delete m_widget;
}

QWidget *Form::widget() const
{
    return m_widget;
}

void Form::setOuterSize(int width, int height)
{
    m_widget->setOuterSize(QSize(width, height));
}

int Form::width() const
{
    return m_widget->frameGeometry().width();
}

int Form::height() const
{
    return m_widget->frameGeometry().height();
}

QSize Form::clientSize() const
{
    return m_widget->size();
}

void Form::setCaption(const QString &caption)
{
    m_widget->setWindowTitle(caption);
}

QString Form::caption() const
{
    return m_widget->windowTitle();
}

namespace {

// Debian has no Tahoma. Its letters are narrow, and the captions were laid out for them:
// a stand-in takes its place at the height where its letters are no wider, so that every
// caption still fits its control. In order of likeness: the condensed cut of the family
// Tahoma is the narrow sister of, then the common sans faces, smaller.
struct StandIn {
    QLatin1StringView family;
    int percent; // of the design height
};
constexpr StandIn TahomaStandIns[] = {
    {QLatin1StringView("DejaVu Sans Condensed"), 91}, // 10 px for 11
    {QLatin1StringView("Liberation Sans"), 91},
    {QLatin1StringView("DejaVu Sans"), 82},           // 9 px for 11
};

} // namespace

void Form::setDesignFont(const QString &family, int pixelHeight)
{
    // The drawing surface keeps the designed name and height: the program draws with it
    // by name (and renames it), and its stand-ins follow the name it is given.
    m_designFont = QFont();
    m_designFont.setFamilies({family, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    m_designFont.setPixelSize(pixelHeight);

    QFont font;
    font.setFamily(family);
    font.setPixelSize(pixelHeight);
    if (!QFontDatabase::hasFamily(family) && family.compare(QLatin1StringView("Tahoma"), Qt::CaseInsensitive) == 0) {
        for (const StandIn &standIn : TahomaStandIns) {
            if (QFontDatabase::hasFamily(standIn.family)) {
                font.setFamily(standIn.family);
                font.setPixelSize(qMax(1, (pixelHeight * standIn.percent + 50) / 100));
                break;
            }
        }
    }
    m_widget->setFont(font);
}

void Form::setTabOrder(std::initializer_list<const Control *> controls)
{
    const Control *previous = nullptr;
    for (const Control *control : controls) {
        if (previous)
            QWidget::setTabOrder(previous->widget(), control->widget());
        previous = control;
    }
}

void Form::show()
{
    m_widget->show();
}

bool Form::isVisible() const
{
    return m_widget->isVisible();
}

void Form::created()
{
    m_canvasWidget->font = m_designFont;
    m_canvasWidget->colour = m_widget->palette().color(QPalette::WindowText);
    m_canvasWidget->background = m_widget->palette().color(QPalette::Window);
    if (onCreate)
        onCreate();
}

} // namespace gui
