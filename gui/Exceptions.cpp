#include "gui/Exceptions.h"

#include <QDir>
#include <QFileInfo>

namespace gui {

namespace {

QString expandedName(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

OpenError::OpenError(const QString &fileName, const QString &systemText)
    : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(expandedName(fileName), systemText))
{
}

AddressError::AddressError(const QString &address, const QString &reason)
    : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(address, reason))
{
}

CreateError::CreateError(const QString &fileName, const QString &systemText)
    : Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(expandedName(fileName), systemText))
{
}

} // namespace gui
