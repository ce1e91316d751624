#include "gui/FileDialogs.h"

#include "gui/Form.h"

#include <QFileDialog>
#include <QFileInfo>

namespace gui {

FileDialog::FileDialog(Form &owner, Mode mode) : m_parent(owner.widget()), m_mode(mode) {}

void FileDialog::setFilter(const QString &filter)
{
    m_filter = filter;
}

void FileDialog::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QString FileDialog::titleFor(Mode mode)
{
    return mode == Mode::Open ? QStringLiteral("Otevřít") : QStringLiteral("Uložit jako");
}

// "Texty (*.txt)|*.txt" becomes Qt's "Texty (*.txt)"; a description without its
// pattern in brackets gets it appended, since Qt reads the pattern from there.
static QStringList nameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        const QString &pattern = parts[i + 1];
        if (description.contains(u'(' + pattern + u')'))
            result << description;
        else
            result << QStringLiteral("%1 (%2)").arg(description, QString(pattern).replace(u';', u' '));
    }
    return result;
}

bool FileDialog::Execute()
{
    // The desktop's own chooser where its platform theme offers one (GTK's, KDE's, the
    // portal's), Qt's own dialog elsewhere: Qt picks, from the theme it loaded.
    if (onShow)
        onShow();
    QFileDialog dialog(m_parent, titleFor(m_mode));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(m_mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters(m_filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_fileName.isEmpty()) {
        const QFileInfo preset(m_fileName);
        dialog.setDirectory(preset.absolutePath());
        dialog.selectFile(preset.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace gui
