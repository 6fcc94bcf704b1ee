#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <shared_mutex>

class CJob;
class CJobResultPair;
class QTranslator;

// The job-text catalogue: readable names for ECU job and result names. Created on the GUI thread
// before other threads exist; lookups run on any thread, and a reload (GUI thread) swaps in a
// freshly loaded catalogue under a write lock, so it never overlaps a lookup.
class TranslationMgr : public QObject
{
public:
    static constexpr char kResultContext[] = "RES_L";
    static constexpr char kJobContext[] = "JOB_S";

    // The process-wide manager; the first call creates it with `parent`, later calls ignore it.
    static TranslationMgr* instance(QObject* parent = nullptr);
    // Loads the process-wide manager's catalogue again with the current locale setting. False
    // when no manager exists yet (none is created) or when no catalogue loaded.
    static bool reload();

    // Loads "jobs_all_<locale>" from `folder` (relative to the current directory), falling back
    // to the en_EN catalogue. A missing catalogue only means that nothing is translated.
    explicit TranslationMgr(QObject* parent = nullptr,
                            const QString& folder = QStringLiteral("translations"));
    ~TranslationMgr() override;

    // For GUI-thread callers only, and not to be kept: a reload replaces it. Other threads use
    // lookup().
    QTranslator* translator() const { return m_translator.get(); }
    bool isLoaded() const { return m_loaded.load(); }

    // Loads the catalogue afresh and swaps it in; the result of this load attempt.
    bool loadCatalogue();

    // The catalogue's raw text for the key as given (callers upper-case their names); empty
    // when it has none.
    QString lookup(const char* context, const QString& key) const;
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
    // Call with m_lock held.
    QString usableResultText(const QString& resultName) const;

    mutable std::shared_mutex m_lock; // shared for lookups, exclusive for the swap
    std::unique_ptr<QTranslator> m_translator;
    QString m_folder;
    std::atomic_bool m_loaded{ false };
};
