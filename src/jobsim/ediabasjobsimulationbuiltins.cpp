// EdiabasJobSimulation's built-in answers: fixed rules for a few ECU and job names that exercise
// the views without recordings, and a catch-all for every other job.

#include "jobs/cjob.h"
#include "jobsim/ediabasjobsimulation.h"

#include <QByteArray>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// The largest value of draw(). Dividing by it maps a draw onto 0..1 with both ends included.
constexpr int kDrawMax = 32767;

// Process-wide on purpose: every runner's simulation continues the same sine and pedal, so a
// restarted runner does not make the views jump back.
std::atomic<float> s_sinePhase{ 0.0f };
std::atomic<int> s_pedalCount{ 0 };

// Six decimals and an exponent: 1234.5 becomes "1.234500E+03", far below the buffer size for any
// double.
QString formatE(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%E", value);
    return QString::fromLatin1(buffer);
}

// The format is real whatever formatName says; a caller that needs a true integer has to set
// format and intValue afterwards.
CJobResult realResult(const std::string& name, double value, const char* formatName = "real")
{
    CJobResult r;
    r.name = name;
    r.formatName = formatName;
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    r.text = formatE(value);
    return r;
}

CJobResult textResult(const std::string& name, const char* formatName, const QString& text,
                      int format = CJobResult::FormatText)
{
    CJobResult r;
    r.name = name;
    r.formatName = formatName;
    r.format = format;
    r.text = text;
    return r;
}

CJobResult okay()
{
    return textResult("JOB_STATUS", "string", QStringLiteral("OKAY"));
}

// Computed in double, stored and printed in single precision.
double single(double value)
{
    // Passing through float drops the digits beyond single precision before the value is stored
    // and printed.
    return static_cast<float>(value);
}

} // namespace

// Keeps the low 15 bits of the generator's 32-bit output. As 32768 divides 2^32, no value is
// favoured.
int EdiabasJobSimulation::draw()
{
    return static_cast<int>(random() % (kDrawMax + 1));
}

// Spreads the draw over 0..max: with max 200, a draw of 16384 gives about 100.003 and 32767 gives
// exactly 200.
CJobResult EdiabasJobSimulation::makeRandomReal(const std::string& name, double max)
{
    return realResult(name, draw() * max / kDrawMax);
}

// Both rules run and their results add up. A known ECU with an unknown job name therefore gets its
// ECU results followed by those of the catch-all.
void EdiabasJobSimulation::answerBuiltIn(CJob& job)
{
    answerEcuRule(job);
    answerJobRule(job);
}

// Names are compared exactly, and an ECU that is not listed adds nothing, which leaves the answer
// to the job rule.
void EdiabasJobSimulation::answerEcuRule(CJob& job)
{
    const std::string& ecu = job.ecu;
    if (ecu == "BMS43DS0") {
        for (int i = 0; i < 80; ++i)
            job.addResult(makeRandomReal("STAT_VALUE1_" + std::to_string(i) + "_WERT", 200));
    } else if (ecu == "BMS46DS0") {
        for (int i = 0; i < 10; ++i)
            job.addResult(makeRandomReal("STAT_VALUE2_" + std::to_string(i) + "_WERT", 200));
    } else if (ecu == "BMS46DS1") {
        // Works on a local copy and stores it after the loop. The phase grows by 0.01 for each of
        // the ten channels, so the next job starts about 0.1 further on.
        float phase = s_sinePhase.load(std::memory_order_relaxed);
        for (int i = 0; i < 10; ++i) {
            const std::string base = "STAT_SIN" + std::to_string(i);
            // Neighbouring channels lie 0.15 apart: 0.14 from the index and 0.01 from the phase
            // that moved on in between.
            const float s = std::sin(0.14f * static_cast<float>(i) + phase);
            job.addResult(realResult(base + "_WERT", s));
            job.addResult(textResult(base + "_EINH", "text", QStringLiteral("V")));
            job.addResult(
                textResult(base + "_INFO", "text", QStringLiteral("simulated sine %1").arg(i)));
            phase += 0.01f;
        }
        s_sinePhase.store(phase, std::memory_order_relaxed);
    } else if (ecu == "MSV70") {
        // The remainder is 0..19, so the value moves in steps of 99.48274 from 0 up to about
        // 1890.17.
        job.addResult(realResult("STAT_MoFVSS_a_WERT", single((draw() % 20) * 99.48274)));
        job.addResult(textResult("STAT_MoFVSS_a_EINH", "text", QStringLiteral("m^s2")));
        // 64 random bytes become 128 upper-case hex digits in the result's text.
        QByteArray block(64, '\0');
        for (char& byte : block)
            byte = static_cast<char>(draw() & 0xFF);
        job.addResult(textResult("DATEN", "binary", QString::fromLatin1(block.toHex().toUpper()),
                                 CJobResult::FormatBinary));
    } else if (ecu == "D73N57C0") {
        job.addResult(realResult("STAT_LADELUFTTEMPERATUR_WERT", single((draw() % 20) * 99.48274)));
        job.addResult(textResult("STAT_LADELUFTTEMPERATUR_EINH", "text", QStringLiteral("mbar")));
        job.addResult(
            realResult("STAT_FAHRZEUGBESCHLEUNIGUNG_WERT", single((draw() % 20) * 0.98274)));
        job.addResult(
            textResult("STAT_FAHRZEUGBESCHLEUNIGUNG_EINH", "text", QStringLiteral("km/h")));
        job.addResult(realResult("STAT_GESCHWINDIGKEIT_WERT", single((draw() % 20) * 0.68274)));
        job.addResult(realResult("STAT_LAMBDA_WERT", single((draw() % 20) * 0.38274)));
        draw(); // the pedal keeps its place in the sequence of draws
        // Every hundred answers the pedal flips: counts 0 to 99 give 0, 100 to 199 give 1, and 200
        // starts again at 0.
        const int pedal = s_pedalCount.fetch_add(1, std::memory_order_relaxed);
        job.addResult(realResult("STAT_FAHRERWUNSCH_PEDAL_WERT", (pedal / 100) % 2 == 1 ? 1 : 0));
    } else if (ecu == "GS19D") {
        job.addResult(
            textResult("DATEN", "data", QStringLiteral("00102233ABCD"), CJobResult::FormatBinary));
        // Starts as a real and is then turned into an integer, so realValue and intValue both hold
        // 3 while the text stays "3.000000E+00".
        CJobResult count = realResult("ANZAHL", 3, "int");
        count.format = CJobResult::FormatInteger;
        count.intValue = 3;
        job.addResult(count);
        job.addResult(realResult("STAT_GESCHWINDIGKEIT_WERT", single((draw() % 20) * 0.68274)));
        job.addResult(realResult("STAT_MoFVSS_vAccMon_WERT", single((draw() % 20) * 0.38274)));
    }
}

// The first branch that matches the exact name answers alone. Not all branches add a JOB_STATUS,
// so a caller cannot count on finding one.
void EdiabasJobSimulation::answerJobRule(CJob& job)
{
    const std::string& name = job.jobName;
    if (name == "STATUS_INT") {
        // Shifted to -10..9 to include negative values, which gives about -4.83 to 4.34.
        job.addResult(realResult("STATUS_INT_WERT", single(((draw() % 20) - 10) * 0.48274)));
        job.addResult(textResult("STATUS_INT_EINH", "string", QStringLiteral("[1]")));
        job.addResult(okay());
    } else if (name == "STATUS_LMM") {
        job.addResult(realResult("STATUS_LMM_WERT", single((draw() % 50) * 3.1415963456)));
        job.addResult(textResult("STATUS_LMM_EINH", "string", QStringLiteral("[kg/h]")));
        job.addResult(okay());
    } else if (name == "MW_SELECT_LESEN_NORM") {
        job.addResult(textResult("BINARY_DATA", "binary", QStringLiteral("0011223344556677889900"),
                                 CJobResult::FormatBinary));
        // Pairs a result name with the upper end of its random range; the lower end is 0.
        static const std::pair<const char*, double> kValues[] = {
            { "STAT_ENG_NAVRG_WERT", 5000 },        { "STAT_CTSCD_TCLNT_WERT", 100 },
            { "STAT_AFSCD_MAIRPERCYL_WERT", 1200 }, { "STAT_BPACD_ROUT_WERT", 100 },
            { "STAT_BPSCD_pOutVal_WERT", 3000 },    { "STAT_IATSCD_TAIRCATS_WERT", 1000 },
            { "STAT_LSU_RLMBD[0]_WERT", 32 },       { "STAT_RAILCD_PPEAK_WERT", 1300 },
            { "STAT_INJCRV_QMI1DES_WERT", 1000 },   { "STAT_INJCRV_TIMI1ET_WERT", 1000 },
            { "STAT_INJCRV_PHIMI1DES_WERT", 20 },
        };
        for (const auto& [valueName, max] : kValues)
            job.addResult(makeRandomReal(valueName, max));
    } else if (name == "TEST_TWO_INTEGER") {
        job.addResult(realResult("INT1", single(draw() % 90), "integer"));
        job.addResult(realResult("INT2", static_cast<double>(draw()) / kDrawMax, "integer"));
        job.addResult(okay());
    } else if (name == "TEST_MW_SELECT_CHANGING_RESULTS") {
        // The count covers all jobs this simulation has answered, not just this one. The error
        // therefore comes when 0, 10, 20 and so on were answered before, and the data results are
        // missing from that answer.
        if (answeredCount % 10 == 0) {
            job.addResult(textResult("JOB_STATUS", "string", QStringLiteral("ERROR_ARGUMENT")));
            return;
        }
        job.addResult(textResult("STAT_InjCtl_qSetUnBal_EINH", "string", QStringLiteral("mg/hub")));
        job.addResult(
            realResult("STAT_InjCtl_qSetUnBal_WERT", static_cast<double>(draw()) / kDrawMax));
        job.addResult(okay());
    } else if (name == "TEST_MANY_RESULTS") {
        // Room for 200 rounds of three results, so the vector does not grow step by step.
        job.results.reserve(job.results.size() + 600);
        for (int i = 0; i < 200; ++i) {
            const std::string index = std::to_string(i);
            job.addResult(textResult("STAT_InjCtl_qSetUnBal_EINH_" + index, "string",
                                     QStringLiteral("mg/hub")));
            CJobResult value = realResult("STAT_InjCtl_qSetUnBal_WERT_" + index,
                                          static_cast<double>(draw()) / kDrawMax);
            value.comment = "qsetunlab_comment";
            job.addResult(value);
            job.addResult(okay());
        }
    } else if (name == "MW_SELECT_LESEN") {
        // Without a virtual name the job keeps what the ECU rule added and gets no status from
        // here.
        if (job.virtualName.empty())
            return;
        job.addResult(textResult("STAT_InjCtl_qSetUnBal_EINH", "string", QStringLiteral("mg/hub")));
        // The raw draw, 0..32767, while the two values after it are scaled to 0..1.
        job.addResult(realResult("STAT_BPSCD_POUTVAL_WERT", draw()));
        job.addResult(
            realResult("STAT_INJCTL_QSETUNBAL_WERT", static_cast<double>(draw()) / kDrawMax));
        job.addResult(
            realResult("STAT_INJVLV_QFBCCYL[5]_WERT", static_cast<double>(draw()) / kDrawMax));
        job.addResult(okay());
    } else {
        // Catch-all for names not listed above: it overwrites the job's display name and reports a
        // whole number from 0 to 199 with status OKAY.
        job.displayName = "Unknown";
        job.addResult(realResult("STATUS_UNKNOWN_WERT", draw() % 200));
        job.addResult(okay());
        job.addResult(textResult("STATUS_UNKNOWN_EINH", "string", QStringLiteral("kg/h")));
    }
}
