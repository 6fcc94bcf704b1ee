#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

class CJob;
class CJobResultPair;

// The job-text catalogue: readable names for ECU job and result names. Created on the GUI thread
// before other threads exist; afterwards lookups only read it, from any thread.
class TranslationMgr : public QObject
{
public:
    static constexpr char kResultContext[] = "RES_L";
    static constexpr char kJobContext[] = "JOB_S";

    // The process-wide manager; the first call creates it with `parent`, later calls ignore it.
    static TranslationMgr* instance(QObject* parent = nullptr);

    // Loads "jobs_all_<locale>" from `folder` (relative to the current directory), falling back
    // to the en_EN catalogue. A missing catalogue only means that nothing is translated.
    explicit TranslationMgr(QObject* parent = nullptr,
                            const QString& folder = QStringLiteral("translations"));

    QTranslator* translator() { return &m_translator; }
    bool isLoaded() const { return m_loaded; }

    // The catalogue's text for an upper-cased result name; empty when it has no usable one.
    QString resultDisplayName(const QString& resultName) const;
    // Sets each result's display name from the catalogue; keeps it (or the name, when it was
    // empty) where the catalogue has nothing usable.
    void translateJobResults(CJob& job) const;
    // Sets the pair's display name from the catalogue; where it has nothing usable, from the
    // embedded result's display name, or the result name when that is empty too.
    void translateResult(CJobResultPair& pair) const;

    // A catalogue entry that is blank or "-" stands for "no translation".
    static bool isUsable(const QString& translation);

private:
    bool load();

    QTranslator m_translator;
    QString m_folder;
    bool m_loaded = false;
};
