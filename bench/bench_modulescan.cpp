#include "modulescan/ecutopology.h"
#include "modulescan/modulescanconfig.h"
#include "modulescan/modulescanengine.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>

// The module scan engine's own cost for a 60-module vehicle, over a runner that answers every job
// at once from a table, beside the cost of making the same runner calls without the engine. Log
// lines are formatted at INFO, as in the program, and dropped.
namespace {

constexpr int kModules = 60;
constexpr int kSilent = 5; // listed in the SVT but missing from the broadcast
constexpr int kGroupFiles = 300;
constexpr int kRounds = 200;

QList<CJobResult> results(std::initializer_list<std::pair<const char*, QString>> values)
{
    QList<CJobResult> list;
    for (const auto& [name, text] : values) {
        CJobResult r;
        r.name = name;
        r.format = CJobResult::FormatText;
        r.text = text;
        list.append(r);
    }
    return list;
}

JobOutcome ok(const QList<QList<CJobResult>>& sets)
{
    JobOutcome outcome(JobOutcome::OK, QString());
    outcome.resultSets.insert(0, {});
    for (int i = 0; i < sets.size(); ++i)
        outcome.resultSets.insert(i + 1, sets.at(i));
    return outcome;
}

QString hex(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

class TableRunner : public EdiabasJobRunner
{
public:
    JobOutcome run(const QString& sgbd, const QString& job, const QString& args, int) override
    {
        ++calls;
        if (record)
            recorded.append({ sgbd, job, args });
        return answers.value(
            sgbd + QLatin1Char('/') + job + QLatin1Char('(') + args + QLatin1Char(')'), missing);
    }
    bool isCancelled() override { return false; }
    QString configValue(const QString& name) override
    {
        return name == QLatin1String("Interface") ? QStringLiteral("ENET") : QString();
    }

    void answer(const QString& sgbd, const QString& job, const JobOutcome& outcome,
                const QString& args = QString())
    {
        answers.insert(sgbd + QLatin1Char('/') + job + QLatin1Char('(') + args + QLatin1Char(')'),
                       outcome);
    }

    QHash<QString, JobOutcome> answers;
    JobOutcome missing{ JobOutcome::ERROR, QStringLiteral("IFH-0009: no response") };
    bool record = false;
    QList<std::array<QString, 3>> recorded;
    qint64 calls = 0;
};

// A UDS vehicle that identifies itself; every module also has a group file that answers a probe.
void describeVehicle(TableRunner& runner, QStringList& groupFiles,
                     QList<AssignmentEntry>& assignments)
{
    runner.answer("zgw_01", "STATUS_VIN_LESEN",
                  ok({ results({ { "STAT_VIN", QStringLiteral("WBA8E1C55GK123456") } }) }));
    runner.answer("fzgident", "GM_LESEN_TYPSCHLUESSEL",
                  ok({ results({ { "BR_TXT", QStringLiteral("F30") },
                                 { "VERK_TXT", QStringLiteral("320i") } }) }),
                  "8E1C");
    runner.answer("zgw_01", "STATUS_VCM_GET_FA",
                  ok({ results({ { "STAT_BAUREIHE", QStringLiteral("F030") },
                                 { "STAT_SALAPA", QStringLiteral("205,302,430") } }) }));
    runner.answer("zgw_01", "STATUS_VCM_I_STUFE_LESEN",
                  ok({ results({ { "STAT_I_STUFE_WERK", QStringLiteral("F020-13-07-500") } }) }));

    QList<QList<CJobResult>> broadcast;
    QList<QList<CJobResult>> svt;
    for (int i = 0; i < kModules; ++i) {
        const QString address = hex(i + 1);
        const QString variant = QStringLiteral("ECU_%1").arg(address);
        const QString group = QStringLiteral("G_MOD%1").arg(address);
        if (i >= kSilent)
            broadcast.append(results({ { "ECU_ADR", address },
                                       { "ECU_SGBD", variant },
                                       { "JOB_STATUS", QStringLiteral("OKAY") } }));
        svt.append(
            results({ { "STAT_SG_DIAG_ADRESSE", address }, { "STAT_SG_NAME_TEXT", variant } }));
        groupFiles << group;
        assignments.append({ address, QString(), group, QString(), QString() });
        runner.answer(
            group, "INITIALISIERUNG",
            ok({ results({ { "VARIANTE", variant }, { "JOB_STATUS", QStringLiteral("OKAY") } }) }));
        runner.answer(group, "IDENT",
                      ok({ results({ { "ID_BMW_NR", QStringLiteral("7 560 990") },
                                     { "ID_SW_NR", QStringLiteral("SW 4711") } }) }));
    }
    runner.answer("f01", "IDENT_FUNKTIONAL", ok(broadcast), "ALL");
    runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_ALL", ok(svt));
    runner.answer("zgw_01", "STATUS_VCM_GET_ECU_LIST_K_CAN", ok(svt.mid(0, kModules / 2)));
    for (int i = 0; groupFiles.size() < kGroupFiles; ++i)
        groupFiles << QStringLiteral("D_X%1").arg(i, 3, 10, QLatin1Char('0'));
    groupFiles.sort();
}

struct Figures
{
    double scanMs = 0;
    double bareMs = 0;
    qint64 jobs = 0;
    int modules = 0;
};

Figures measure(ModuleScanEngine::Mode mode)
{
    TableRunner runner;
    QStringList groupFiles;
    QList<AssignmentEntry> assignments;
    describeVehicle(runner, groupFiles, assignments);
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    const EcuTopology topology = EcuTopology::builtInDefaults();

    Figures figures;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kRounds; ++round) {
        ModuleScanEngine engine(&runner, &config, &groupFiles);
        engine.udsAssignments = assignments;
        engine.topology = topology;
        runner.record = round == 0;
        figures.modules = static_cast<int>(engine.run(mode, VehicleInfo()).modules.size());
    }
    figures.scanMs = double(clock.nsecsElapsed()) / 1e6 / kRounds;
    figures.jobs = runner.calls / kRounds;

    runner.record = false;
    const QList<std::array<QString, 3>> calls = runner.recorded;
    clock.restart();
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [sgbd, job, args] : calls)
            runner.run(sgbd, job, args, 0);
    }
    figures.bareMs = double(clock.nsecsElapsed()) / 1e6 / kRounds;
    return figures;
}

} // namespace

int main()
{
    log4cplus::Initializer logging;
    log4cplus::Logger::getRoot().addAppender(
        log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::INFO_LOG_LEVEL);

    for (const ModuleScanEngine::Mode mode : { ModuleScanEngine::Quick, ModuleScanEngine::Full }) {
        const Figures f = measure(mode);
        std::printf("module scan %s, %d-module UDS vehicle, %d group files: %.3f ms per scan "
                    "(%lld jobs, %d modules kept); the same runner calls alone: %.3f ms "
                    "(engine %.1f us per job)\n",
                    qPrintable(ModuleScanEngine::modeName(mode)), kModules, kGroupFiles, f.scanMs,
                    f.jobs, f.modules, f.bareMs,
                    f.jobs > 0 ? (f.scanMs - f.bareMs) * 1000.0 / double(f.jobs) : 0.0);
    }
    return 0;
}
