#include "translation/descriptioncache.h"

#include "platform/jsonnumbers.h"
#include "platform/wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QReadLocker>
#include <QWriteLocker>

namespace {
constexpr char kRelativePath[] = "translations/descriptions_de_en.json";

// simplified() always builds a new string; most texts are simple already, and sharing them
// keeps a lookup free of allocations.
QString germanKey(const QString& text)
{
    bool previousSpace = true; // no leading blank
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (space && (previousSpace || c != QLatin1Char(' ')))
            return text.simplified();
        previousSpace = space;
    }
    return previousSpace && !text.isEmpty() ? text.simplified() : text;
}
} // namespace

DescriptionCache* DescriptionCache::instance()
{
    static DescriptionCache* const s_instance
        = new DescriptionCache(QDir::current().absoluteFilePath(QLatin1String(kRelativePath)));
    return s_instance;
}

DescriptionCache::DescriptionCache(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
{
    load();
}

void DescriptionCache::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject entries = QJsonDocument::fromJson(file.readAll())
                                    .object()
                                    .value(QLatin1String("entries"))
                                    .toObject();
    QHash<QString, Entry> loaded;
    loaded.reserve(entries.size());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QJsonObject object = it.value().toObject();
        Entry entry;
        entry.english = object.value(QLatin1String("en")).toString();
        const QString key = germanKey(it.key());
        if (key.isEmpty() || entry.english.isEmpty())
            continue;
        entry.backend = object.value(QLatin1String("backend")).toString();
        entry.time = JsonNumbers::toInt64(object.value(QLatin1String("time"))).value_or(0);
        const QJsonArray examples = object.value(QLatin1String("examples")).toArray();
        entry.examples.reserve(examples.size());
        for (const QJsonValue& value : examples) {
            const QJsonObject example = value.toObject();
            entry.examples.append({ example.value(QLatin1String("de")).toString(),
                                    example.value(QLatin1String("en")).toString(),
                                    example.value(QLatin1String("q")).toInt() });
        }
        loaded.insert(key, entry);
    }
    const QWriteLocker locker(&m_lock);
    m_entries.swap(loaded);
}

DescriptionCache::Entry DescriptionCache::entry(const QString& german) const
{
    const QString key = germanKey(german);
    const QReadLocker locker(&m_lock);
    return m_entries.value(key);
}

bool DescriptionCache::hasTranslation(const QString& german) const
{
    return !english(german).isEmpty();
}

QString DescriptionCache::english(const QString& german) const
{
    return entry(german).english;
}

QStringList DescriptionCache::keys() const
{
    const QReadLocker locker(&m_lock);
    return m_entries.keys();
}

bool DescriptionCache::setEntry(const QString& german, const Entry& entry)
{
    const QString key = germanKey(german);
    if (key.isEmpty() || entry.english.trimmed().isEmpty())
        return false;
    Entry stored = entry;
    stored.english = stored.english.trimmed();
    if (stored.time == 0)
        stored.time = QDateTime::currentMSecsSinceEpoch();
    {
        const QWriteLocker locker(&m_lock);
        const auto existing = m_entries.constFind(key);
        if (existing != m_entries.constEnd() && existing->isManual() && !entry.isManual())
            return false;
        m_entries.insert(key, stored);
        ++m_revision;
    }
    emit entryChanged(key, stored.english);
    return true;
}

bool DescriptionCache::remove(const QString& german)
{
    const QString key = germanKey(german);
    {
        const QWriteLocker locker(&m_lock);
        if (m_entries.remove(key) == 0)
            return false;
        ++m_revision;
    }
    emit entryChanged(key, QString());
    return true;
}

bool DescriptionCache::save()
{
    QJsonObject entries;
    quint64 revision = 0;
    {
        const QReadLocker locker(&m_lock);
        if (m_revision == m_savedRevision)
            return true;
        revision = m_revision;
        for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
            QJsonObject object{ { QLatin1String("en"), it->english },
                                { QLatin1String("backend"), it->backend },
                                { QLatin1String("time"), static_cast<double>(it->time) } };
            if (!it->examples.isEmpty()) {
                QJsonArray examples;
                for (const Example& example : it->examples)
                    examples.append(QJsonObject{ { QLatin1String("de"), example.de },
                                                 { QLatin1String("en"), example.en },
                                                 { QLatin1String("q"), example.q } });
                object.insert(QLatin1String("examples"), examples);
            }
            entries.insert(it.key(), object);
        }
    }
    const QJsonObject root{ { QLatin1String("version"), 1 },
                            { QLatin1String("entries"), entries } };

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    if (!WholeFile::write(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented)))
        return false;
    const QWriteLocker locker(&m_lock);
    m_savedRevision = revision;
    return true;
}
