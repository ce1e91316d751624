#pragma once

#include <QRect>
#include <QString>

class QWidget;

// gui/ stands in for the component library the form was designed with: the names the
// form calls in that library's words keep its PascalCase (LoadFromFile, SaveToFile,
// Execute, …), everything else here is Qt's camelCase.
namespace gui {

// What every visible control shares: a place on its form and a widget that shows it.
class Control {
public:
    virtual ~Control() = default;

    void setBounds(int left, int top, int width, int height);
    QRect bounds() const;
    void setVisible(bool visible);
    bool visible() const;

    // The component's name; assistive tools read it where the control has no caption.
    void setName(const QString &name);
    QString name() const;
    QString accessibleName() const;
    // What assistive tools call the control and say of it, in place of its component name.
    void setAccessibleName(const QString &name);
    void setAccessibleDescription(const QString &description);
    QString accessibleDescription() const;

    QWidget *widget() const { return m_widget; }

protected:
    explicit Control(QWidget *widget) : m_widget(widget) {}
    QWidget *m_widget;
};

} // namespace gui
