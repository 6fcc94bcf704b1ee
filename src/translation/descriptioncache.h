#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

// German description texts and their English translations, kept in
// "translations/descriptions_de_en.json". Written on the GUI thread; read from any thread (the
// result labels read it on the data logger's thread), so the map sits behind a lock and lookups
// return copies. entryChanged is emitted on the writer's thread.
class DescriptionCache : public QObject
{
    Q_OBJECT
public:
    struct Example
    {
        QString de;
        QString en;
        int q = 0; // match quality in percent
    };

    // A default entry (empty English text) stands for "no translation".
    struct Entry
    {
        QString english;
        QString backend; // "mymemory-tm", "bing-mt-fallback" or "manual"
        qint64 time = 0; // ms since the epoch, 0 = unset
        QList<Example> examples;

        bool isManual() const { return backend == QLatin1String("manual"); }
    };

    // Made and loaded on the first call, from the current directory at that moment.
    static DescriptionCache* instance();

    // Loads the file; a missing or malformed file gives an empty cache.
    explicit DescriptionCache(const QString& filePath, QObject* parent = nullptr);

    // Every German text is looked up by its simplified form.
    Entry entry(const QString& german) const;
    bool hasTranslation(const QString& german) const;
    QString english(const QString& german) const;
    QStringList keys() const;

    // False for an empty key or English text, and when a machine translation would replace a
    // manual one. Changes stay in memory until save().
    bool setEntry(const QString& german, const Entry& entry);
    // False when nothing is stored under the text.
    bool remove(const QString& german);
    // Writes the file when something changed; the old file stays whole on failure.
    bool save();

    QString filePath() const { return m_filePath; }

signals:
    // english is empty after a removal.
    void entryChanged(QString germanKey, QString english);

private:
    void load();

    const QString m_filePath;
    mutable QReadWriteLock m_lock;
    QHash<QString, Entry> m_entries;
    // Changes counted, so a change made while a save runs is not taken as saved.
    quint64 m_revision = 0;
    quint64 m_savedRevision = 0;
};
