/*
 * Turns job and result names into readable text from a Qt .qm catalogue. A load picks the file by
 * the locale setting and replaces the whole translator under an exclusive lock, while lookups hold
 * the same lock shared. Result names are upper-cased, looked up and checked for usable text before
 * anything is written into a job or pair. A separate mutex guards the pointer to the process-wide
 * manager.
 */
#include "translation/translationmgr.h"

#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"
#include "shell/appsettings.h"
#include "translation/translationsettings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTranslator>

#include <mutex>

namespace {
QMutex s_instanceMutex;
TranslationMgr* s_instance = nullptr;

bool loadInto(QTranslator& translator, const QString& folder)
{
    using namespace TranslationSettings;
    const QString locale = AppSettings::instance()
                               ->value(QLatin1String(kGroup), QLatin1String(kLocaleKey),
                                       QLatin1String(kDefaultLocale))
                               .toString();
    const QString prefix = QLatin1String(kCataloguePrefix);
    // QTranslator cuts the name back at '_' or '.' when the full one is not found, so "de_DE" can
    // be served by jobs_all_de.qm before the fallback locale is tried.
    if (translator.load(prefix + locale, folder, QStringLiteral("_."), QStringLiteral(".qm")))
        return true;
    return translator.load(prefix + QLatin1String(kFallbackLocale), folder, QStringLiteral("_."),
                           QStringLiteral(".qm"));
}
} // namespace

TranslationMgr* TranslationMgr::instance(QObject* parent)
{
    // Creation happens under the mutex, so two first callers cannot each build a manager. The
    // constructor runs with it held and must not call instance() or reload().
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new TranslationMgr(parent);
    return s_instance;
}

bool TranslationMgr::reload()
{
    TranslationMgr* manager = nullptr;
    {
        QMutexLocker lock(&s_instanceMutex);
        manager = s_instance;
    }
    return manager && manager->loadCatalogue();
}

TranslationMgr::TranslationMgr(QObject* parent, const QString& folder)
    : QObject(parent)
    , m_translator(std::make_unique<QTranslator>())
    , m_folder(folder)
{
    m_loaded = loadInto(*m_translator, m_folder);
}

TranslationMgr::~TranslationMgr()
{
    QMutexLocker lock(&s_instanceMutex);
    // Managers can also be constructed directly; destroying such a one must leave the shared
    // pointer alone.
    if (s_instance == this)
        s_instance = nullptr;
}

bool TranslationMgr::loadCatalogue()
{
    // Loaded beside the old one, so lookups go on while the file is read; only the swap waits.
    auto fresh = std::make_unique<QTranslator>();
    const bool loaded = loadInto(*fresh, m_folder);
    {
        std::unique_lock lock(m_lock);
        // A failed load is swapped in too, so lookups then find nothing instead of the old texts.
        // The old translator, now in fresh, is destroyed after the lock is released.
        m_translator.swap(fresh);
        m_loaded = loaded;
    }
    return loaded;
}

QString TranslationMgr::lookup(const char* context, const QString& key) const
{
    const QByteArray bytes = key.toUtf8();
    std::shared_lock lock(m_lock);
    return m_translator->translate(context, bytes.constData(), nullptr, -1);
}

QString TranslationMgr::usableResultText(const QString& resultName) const
{
    // Takes no lock itself: the callers hold m_lock, and one thread must not lock a
    // std::shared_mutex twice.
    const QByteArray key = resultName.toUpper().toUtf8();
    const QString text = m_translator->translate(kResultContext, key.constData(), nullptr, -1);
    return isUsable(text) ? text : QString();
}

QString TranslationMgr::resultDisplayName(const QString& resultName) const
{
    std::shared_lock lock(m_lock);
    return usableResultText(resultName);
}

void TranslationMgr::translateJobResults(CJob& job) const
{
    // Held for the whole loop, so one job never mixes names from two catalogues.
    std::shared_lock lock(m_lock);
    for (CJobResult& result : job.results) {
        const QString text = usableResultText(QString::fromStdString(result.name));
        if (!text.isEmpty())
            result.displayName = text.toStdString();
        else if (result.displayName.empty())
            result.displayName = result.name;
    }
}

void TranslationMgr::translateResult(CJobResultPair& pair) const
{
    QString text;
    {
        std::shared_lock lock(m_lock);
        text = usableResultText(QString::fromStdString(pair.resultName));
    }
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
