#include "translation/descriptiontranslator.h"

#include "translation/descriptioncache.h"

DescriptionTranslator* DescriptionTranslator::instance()
{
    static DescriptionTranslator* const s_instance
        = new DescriptionTranslator(DescriptionCache::instance());
    return s_instance;
}

DescriptionTranslator::DescriptionTranslator(DescriptionCache* cache, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
{
}

void DescriptionTranslator::enqueue(const QStringList& germanTexts)
{
    const qsizetype before = m_queue.size();
    for (const QString& text : germanTexts) {
        const QString key = text.simplified();
        if (key.isEmpty() || m_queue.contains(key) || (m_cache && m_cache->hasTranslation(key)))
            continue;
        m_queue.append(key);
    }
    if (m_queue.size() != before)
        emit queueChanged(static_cast<int>(m_queue.size()));
}

bool DescriptionTranslator::isPending(const QString& text) const
{
    return m_queue.contains(text.simplified());
}
