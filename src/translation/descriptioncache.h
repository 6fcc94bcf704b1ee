#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// German description texts and their English translations, kept in
// "translations/descriptions_de_en.json". GUI thread only; no lock.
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
    QStringList keys() const { return m_entries.keys(); }

    // False for an empty key or English text, and when a machine translation would replace a
    // manual one. Changes stay in memory until save().
    bool setEntry(const QString& german, const Entry& entry);
    // Writes the file when something changed; the old file stays whole on failure.
    bool save();

    QString filePath() const { return m_filePath; }

signals:
    void entryChanged(QString germanKey, QString english);

private:
    void load();

    QString m_filePath;
    QHash<QString, Entry> m_entries;
    bool m_dirty = false;
};
