#pragma once

#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QString>

#include <optional>

struct SimEngineState;
struct SimResultSpec;
struct SimValueStats;
class QuantityCatalog;
class SimEngineModel;

// Makes every simulated number: engine quantities follow the engine model, other values wander
// inside their recorded statistics or declared range, with a memory of the last value per value
// key. Thread-safe: one lock held for each whole call.
class SimValueModel
{
public:
    // Seed 0 draws one from the process-wide generator; any other seed repeats exactly.
    explicit SimValueModel(quint32 seed);

    // Neither is owned; both must outlive the model or be detached with null.
    void setEngineModel(const SimEngineModel* engineModel);
    // Also forgets which rule each result name took.
    void setCatalog(const QuantityCatalog* quantityCatalog);

    // The number of one numeric spec under its value key (see simValueKey).
    double valueFor(const QString& valueKey, const SimResultSpec& spec);

private:
    struct Call;

    double uniform01();
    double noise(double amplitude);
    double discreteValue(const QString& key, const SimResultSpec& spec, const QString& mode);
    std::optional<double> engineValue(const QString& quantity, const QString& unit,
                                      const SimEngineState& state);
    double statsValue(const Call& call, const SimValueStats& stats);
    double rangeValue(const Call& call);
    int ruleIndexFor(const SimResultSpec& spec);
    const SimValueStats* pooledFor(int rule, const SimResultSpec& spec, const QString& mode) const;
    const SimValueStats* statsFor(const SimResultSpec& spec, int rule, const QString& mode) const;
    double randomWalk(const QString& key, double start, double lo, double hi, double lowest,
                      double highest, double step, double centre);

    QMutex mutex;
    QRandomGenerator rng;
    QString modeText;
    const SimEngineModel* engine = nullptr;
    const QuantityCatalog* catalog = nullptr;
    QHash<QString, double> valueCache;
    QHash<QString, int> ruleCache;
};
