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

namespace {
constexpr char kRelativePath[] = "translations/descriptions_de_en.json";
}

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
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QJsonObject object = it.value().toObject();
        Entry entry;
        entry.english = object.value(QLatin1String("en")).toString();
        entry.backend = object.value(QLatin1String("backend")).toString();
        entry.time = JsonNumbers::toInt64(object.value(QLatin1String("time"))).value_or(0);
        const QJsonArray examples = object.value(QLatin1String("examples")).toArray();
        for (const QJsonValue& value : examples) {
            const QJsonObject example = value.toObject();
            entry.examples.append({ example.value(QLatin1String("de")).toString(),
                                    example.value(QLatin1String("en")).toString(),
                                    example.value(QLatin1String("q")).toInt() });
        }
        const QString key = it.key().simplified();
        if (key.isEmpty() || entry.english.isEmpty())
            continue;
        m_entries.insert(key, entry);
    }
}

DescriptionCache::Entry DescriptionCache::entry(const QString& german) const
{
    return m_entries.value(german.simplified());
}

bool DescriptionCache::hasTranslation(const QString& german) const
{
    return !english(german).isEmpty();
}

QString DescriptionCache::english(const QString& german) const
{
    return entry(german).english;
}

bool DescriptionCache::setEntry(const QString& german, const Entry& entry)
{
    const QString key = german.simplified();
    if (key.isEmpty() || entry.english.trimmed().isEmpty())
        return false;
    const auto existing = m_entries.constFind(key);
    if (existing != m_entries.constEnd() && existing->isManual() && !entry.isManual())
        return false;
    Entry stored = entry;
    stored.english = stored.english.trimmed();
    if (stored.time == 0)
        stored.time = QDateTime::currentMSecsSinceEpoch();
    m_entries.insert(key, stored);
    m_dirty = true;
    emit entryChanged(key, stored.english);
    return true;
}

bool DescriptionCache::save()
{
    if (!m_dirty)
        return true;
    QJsonObject entries;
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
    const QJsonObject root{ { QLatin1String("version"), 1 },
                            { QLatin1String("entries"), entries } };

    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    if (!WholeFile::write(m_filePath, QJsonDocument(root).toJson(QJsonDocument::Indented)))
        return false;
    m_dirty = false;
    return true;
}
