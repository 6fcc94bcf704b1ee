#include "translation/translationmgr.h"

#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"
#include "shell/appsettings.h"
#include "translation/translationsettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_instanceMutex;
TranslationMgr* s_instance = nullptr;
} // namespace

TranslationMgr* TranslationMgr::instance(QObject* parent)
{
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new TranslationMgr(parent);
    return s_instance;
}

TranslationMgr::TranslationMgr(QObject* parent, const QString& folder)
    : QObject(parent)
    , m_folder(folder)
{
    m_loaded = load();
}

bool TranslationMgr::load()
{
    using namespace TranslationSettings;
    const QString locale = AppSettings::instance()
                               ->value(QLatin1String(kGroup), QLatin1String(kLocaleKey),
                                       QLatin1String(kDefaultLocale))
                               .toString();
    const QString prefix = QLatin1String(kCataloguePrefix);
    if (m_translator.load(prefix + locale, m_folder, QStringLiteral("_."), QStringLiteral(".qm")))
        return true;
    return m_translator.load(prefix + QLatin1String(kFallbackLocale), m_folder,
                             QStringLiteral("_."), QStringLiteral(".qm"));
}

QString TranslationMgr::resultDisplayName(const QString& resultName) const
{
    const QString text
        = m_translator.translate(kResultContext, resultName.toUpper().toUtf8(), nullptr, -1);
    return isUsable(text) ? text : QString();
}

void TranslationMgr::translateJobResults(CJob& job) const
{
    for (CJobResult& result : job.results) {
        const QString text = resultDisplayName(QString::fromStdString(result.name));
        if (!text.isEmpty())
            result.displayName = text.toStdString();
        else if (result.displayName.empty())
            result.displayName = result.name;
    }
}

void TranslationMgr::translateResult(CJobResultPair& pair) const
{
    const QString text = resultDisplayName(QString::fromStdString(pair.resultName));
    if (!text.isEmpty())
        pair.displayName = text.toStdString();
    else if (!pair.result.displayName.empty())
        pair.displayName = pair.result.displayName;
    else
        pair.displayName = pair.resultName;
}

bool TranslationMgr::isUsable(const QString& translation)
{
    const QString trimmed = translation.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("-");
}
