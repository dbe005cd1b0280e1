#include "SaverStore.h"

#include <QDir>
#include <QStandardPaths>

// A first outline: the folders by name, no lock, no checks.

TSaverStore::TSaverStore(const std::string &storageName, TUse use)
    : m_storageName(storageName)
    , m_use(use)
    , m_outcome(TOutcome::Opened)
{
}

TSaverStore::~TSaverStore() = default;

namespace {

QString Below(QStandardPaths::StandardLocation home, const std::string &storageName, const QString &leaf, int screen)
{
    const QString base = QStandardPaths::writableLocation(home);
    if (base.isEmpty())
        return QString();
    QString folder = base + QStringLiteral("/websaver/") + QString::fromStdString(storageName) + QLatin1Char('/') + leaf;
    if (screen > 0)
        folder += QStringLiteral("-") + QString::number(screen);
    return folder;
}

} // namespace

QString TSaverStore::DataFolder(int screen) const
{
    if (m_outcome != TOutcome::Opened)
        return QString();
    return Below(QStandardPaths::GenericDataLocation, m_storageName, QStringLiteral("pages"), screen);
}

QString TSaverStore::CacheFolder(int) const
{
    // No disk cache until its folders are checked as the copies' are.
    return QString();
}

bool TSaverStore::Forget(std::string &)
{
    return true;
}
