#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class DescriptionCache;

// The queue of German texts waiting for an online translation; each translation lands in the
// description cache. GUI thread only.
class DescriptionTranslator : public QObject
{
    Q_OBJECT
public:
    static DescriptionTranslator* instance();

    explicit DescriptionTranslator(DescriptionCache* cache, QObject* parent = nullptr);

    // Skips empty texts, texts the cache already translates and texts already waiting.
    void enqueue(const QStringList& germanTexts);
    bool isPending(const QString& text) const;
    // Simplified texts in the order they were queued.
    QStringList pending() const { return m_queue; }

signals:
    void queueChanged(int pendingCount);

private:
    DescriptionCache* m_cache;
    QStringList m_queue;
};
