/*
 * Runs VehicleIdentifier against scripted job answers and checks the vehicle it builds as well as
 * the exact sequence of jobs it asks for. Identification goes through the VIN sources until one
 * gives a full VIN, falls back on the coding-key sources if none does, looks the type up in
 * fzgident and, for some vehicles, reads the vehicle order and the I-level. Jobs left out of a
 * script count as unanswered, so each row describes a vehicle by what it does answer. The data
 * functions feed the test of the same name, and the expected job names follow the built-in default
 * configuration.
 */
#include "modulescan/modulescanconfig.h"
#include "modulescan/vehicleidentifier.h"
#include "support/logcollector.h"
#include "support/scanengineharness.h"

#include <QTest>

using namespace testsupport;

namespace {

using Answer = ScriptedAnswer;
using Script = AnswerScript;

// The type key is characters 4 to 7: WBA, then PH7C, then the rest of the 17.
const QString kFullVin = QStringLiteral("WBAPH7C55BA123456"); // type key PH7C
// Seven characters, and deliberately not the end of kFullVin (A123456), so a test can tell which
// of the two was kept.
const QString kShortVin = QStringLiteral("BA12345");

JobOutcome one(const char* name, const QString& value)
{
    return okOutcome({ resultSet({ { name, value } }) });
}

JobOutcome fzgident(const QString& series, const QString& salesName = QStringLiteral("320i"))
{
    return okOutcome({ resultSet({ { "BR_TXT", series },
                                   { "VERK_TXT", salesName },
                                   { "MOTOR_TXT", QStringLiteral("N46") } }) });
}

// The series is a parameter because the tests need the zero-padded form, such as "E089", and the
// unusable "--".
JobOutcome orderOutcome(const QString& series)
{
    return okOutcome({ resultSet({ { "STAT_BAUREIHE", series },
                                   { "STAT_TYP_SCHLUESSEL", QStringLiteral("PN11") },
                                   { "STAT_ZEIT_KRITERIUM", QStringLiteral("0311") },
                                   { "STAT_LACKCODE", QStringLiteral("0475") },
                                   { "STAT_POLSTERCODE", QStringLiteral("LCSW") },
                                   { "STAT_SALAPA", QStringLiteral("205,302") } }) });
}

// The two levels differ so that a test can see which one ends up in iLevelCurrent: the
// STAT_I_STUFE_HO value.
JobOutcome iLevel()
{
    return okOutcome({ resultSet({ { "STAT_I_STUFE_WERK", QStringLiteral("F020-11-03-500") },
                                   { "STAT_I_STUFE_HO", QStringLiteral("F020-15-07-503") } }) });
}

// The CAS packs the whole order into one field. Series, paint code and first option match
// orderOutcome("F030"), so the same checks hold whichever source answered.
JobOutcome casOrder()
{
    return one("STAT_FAHRZEUGAUFTRAG_KOMPLETT_WERT",
               sixBitOrder({ "0311", "F030", "PN11", "0475", "LCSW" }, { "205" }));
}

// Templates without an outcome; with() fills one in for each row.
const Answer kCasVin{ "d_cas", "STATUS_FAHRGESTELLNUMMER", "", {} };
const Answer kGatewayVin{ "zgw_01", "STATUS_VIN_LESEN", "", {} };

// Takes the answer by value, so the shared templates stay unchanged.
Answer with(Answer answer, const JobOutcome& outcome)
{
    answer.outcome = outcome;
    return answer;
}

// The calls a vehicle of each kind makes before its own steps.
const QStringList kAllVinSources{ "d_cas/STATUS_FAHRGESTELLNUMMER()", "zgw_01/STATUS_VIN_LESEN()",
                                  "d_0044/FGNR_LESEN()", "d_0080/AIF_FG_NR_LESEN()" };
// Asked only when no full VIN was found; the second source is skipped if the first gives a key.
const QStringList kAllZcsSources{ "d_0044/ZCS_LESEN()", "d_0080/ZCS_LESEN()" };

} // namespace

// Lets the enum travel through QVariant, which QTest uses for the data columns.
Q_DECLARE_METATYPE(VehicleFamily)

class TestVehicleIdentifier : public QObject
{
    Q_OBJECT
private slots:
    void identify_data();
    void identify();
    void vehicleOrder_data();
    void vehicleOrder();
    void cancellation_data();
    void cancellation();
    void progressTextsGoToTheOwner();
    void logLinesCarryOnlySafeText();
};

void TestVehicleIdentifier::identify_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<QString>("vin");
    QTest::addColumn<QString>("vinSource");
    QTest::addColumn<QString>("gm");
    QTest::addColumn<QString>("series");
    QTest::addColumn<VehicleFamily>("family");
    // The family guessed from where the VIN came from. It may differ from the final family, which
    // follows the series once that is known.
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("jobs");

    // A short VIN doesn't end the search. The full one arrives in lower case with trailing blanks
    // and must come out normalised. The source hints uds, but the series E90 from the database
    // decides for Kwp, and the note about a short VIN doesn't appear.
    QTest::newRow("short VIN, then a full one")
        << Script{ with(kCasVin, one("FGNUMMER", kShortVin)),
                   with(kGatewayVin, one("STAT_VIN", kFullVin.toLower() + "  ")),
                   { "fzgident", "GM_LESEN_TYPSCHLUESSEL", "PH7C", fzgident("E90") } }
        << "" << kFullVin << "zgw_01/STATUS_VIN_LESEN"
        << ""
        << "E90" << VehicleFamily::Kwp << "uds" << QStringList()
        << QStringList{ "d_cas/STATUS_FAHRGESTELLNUMMER()", "zgw_01/STATUS_VIN_LESEN()",
                        "fzgident/GM_LESEN_TYPSCHLUESSEL(PH7C)" };

    // The key is trimmed to A1B2C3, which has no scripted answer, so its first four characters,
    // A1B2, are looked up next and give E46. The VIN source only hints kwp; the series makes it
    // Legacy.
    QTest::newRow("only a short VIN: the coding key, cut to its base when unknown")
        << Script{ with(kCasVin, one("FGNUMMER", kShortVin)),
                   { "d_0044", "ZCS_LESEN", "", one("GM", " A1B2C3 ") },
                   { "fzgident", "GRUNDMERKMALE_LESEN", "A1B2", fzgident("E46") } }
        << "" << kShortVin << "d_cas/STATUS_FAHRGESTELLNUMMER"
        << "A1B2C3"
        << "E46" << VehicleFamily::Legacy << "kwp"
        << QStringList{ "Only a 7-character VIN was found" }
        << kAllVinSources
            + QStringList{ "d_0044/ZCS_LESEN()", "fzgident/GRUNDMERKMALE_LESEN(A1B2C3)",
                           "fzgident/GRUNDMERKMALE_LESEN(A1B2)" };

    // An empty GM counts as no key, so the second source is asked. A1B2 is already the base form,
    // so there is no second lookup, and without a series the family falls back on the hint.
    QTest::newRow("a 4-character coding key is tried once; no VIN hints legacy")
        << Script{ { "d_0044", "ZCS_LESEN", "", one("GM", "") },
                   { "d_0080", "ZCS_LESEN", "", one("GM", "A1B2") } }
        << ""
        << ""
        << ""
        << "A1B2"
        << "" << VehicleFamily::Legacy << "legacy" << QStringList{ "Type not found in fzgident" }
        << kAllVinSources + kAllZcsSources + QStringList{ "fzgident/GRUNDMERKMALE_LESEN(A1B2)" };

    // The first source gives a full VIN, so the other VIN sources are skipped. The coding-key
    // sources aren't asked either, even though the type lookup fails; the family comes from the
    // hint.
    QTest::newRow("full VIN unknown to the database, no coding key")
        << Script{ with(kCasVin, one("FGNUMMER", kFullVin)) } << "" << kFullVin
        << "d_cas/STATUS_FAHRGESTELLNUMMER"
        << ""
        << "" << VehicleFamily::Kwp << "kwp" << QStringList{ "Type not found in fzgident" }
        << QStringList{ "d_cas/STATUS_FAHRGESTELLNUMMER()",
                        "fzgident/GM_LESEN_TYPSCHLUESSEL(PH7C)" };

    // The type lookup fails, but the gateway hints uds, so the vehicle order is read. Its series
    // E089 loses the padding zero to become E89, which changes the family to Kwp and takes back
    // the note that the type was not found.
    QTest::newRow("vehicle order supplies the missing series")
        << Script{ with(kGatewayVin, one("STAT_VIN", kFullVin)),
                   { "zgw_01", "STATUS_VCM_GET_FA", "", orderOutcome("E089") },
                   { "zgw_01", "STATUS_VCM_I_STUFE_LESEN", "", iLevel() } }
        << "ENET" << kFullVin << "zgw_01/STATUS_VIN_LESEN"
        << ""
        << "E89" << VehicleFamily::Kwp << "uds" << QStringList()
        << QStringList{ "d_cas/STATUS_FAHRGESTELLNUMMER()", "zgw_01/STATUS_VIN_LESEN()",
                        "fzgident/GM_LESEN_TYPSCHLUESSEL(PH7C)", "zgw_01/STATUS_VCM_GET_FA()",
                        "zgw_01/STATUS_VCM_I_STUFE_LESEN()" };

    // Over STD:OBD the gateway isn't asked for the order and the CAS is read directly. The I-level
    // is still requested from the gateway; leaving it unanswered adds no note.
    QTest::newRow("known UDS vehicle over OBD")
        << Script{ with(kGatewayVin, one("STAT_VIN", kFullVin)),
                   { "fzgident", "GM_LESEN_TYPSCHLUESSEL", "PH7C", fzgident("F30") },
                   { "g_cas", "STATUS_FAHRZEUGAUFTRAG", "", casOrder() } }
        << "STD:OBD" << kFullVin << "zgw_01/STATUS_VIN_LESEN"
        << ""
        << "F30" << VehicleFamily::Uds << "uds"
        << QStringList{ "Vehicle order read from the CAS (the gateway doesn't give it over "
                        "STD:OBD)" }
        << QStringList{ "d_cas/STATUS_FAHRGESTELLNUMMER()", "zgw_01/STATUS_VIN_LESEN()",
                        "fzgident/GM_LESEN_TYPSCHLUESSEL(PH7C)", "g_cas/STATUS_FAHRZEUGAUFTRAG()",
                        "zgw_01/STATUS_VCM_I_STUFE_LESEN()" };

    // A blank value and a successful job without the expected field both count as no VIN. With no
    // coding key either, there is nothing to look up, so fzgident isn't called and the family
    // stays Unknown.
    QTest::newRow("VIN sources answer nothing usable")
        << Script{ with(kCasVin, one("FGNUMMER", "  ")),
                   with(kGatewayVin, okOutcome({ resultSet({ { "OTHER", kFullVin } }) })) }
        << ""
        << ""
        << ""
        << ""
        << "" << VehicleFamily::Unknown << "unknown" << QStringList()
        << kAllVinSources + kAllZcsSources;
}

void TestVehicleIdentifier::identify()
{
    QFETCH(Script, script);
    QFETCH(QString, interfaceName);
    LogCollector log("modulescan");
    ScriptedJobRunner runner;
    runner.config.insert("Interface", interfaceName);
    runner.answer(script);
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    // Receives pointers to the runner and the configuration, so both are declared first and
    // outlive it.
    VehicleIdentifier identifier(&runner, &config);

    const VehicleInfo vehicle = identifier.identify();

    QTEST(vehicle.vin, "vin");
    QTEST(vehicle.vinSource, "vinSource");
    QTEST(vehicle.gm, "gm");
    QTEST(vehicle.series, "series");
    QTEST(vehicle.family, "family");
    QTEST(vehicle.notes, "notes");
    QTEST(runner.jobs(), "jobs");
    QFETCH(QString, hint);
    // The hint is visible only in the log. The closing bracket in the search text makes the match
    // exact, not just a prefix.
    QVERIFY2(log.contains("(hint from VIN source: " + hint + ")"),
             qPrintable(log.messages().join('\n')));
    // Each job of the identification must use the configured timeout. as_const keeps the range
    // loop from detaching the Qt container.
    for (const ScriptedJobRunner::Call& call : std::as_const(runner.calls))
        QCOMPARE(call.timeoutMs, config.identTimeoutMs);
}

void TestVehicleIdentifier::vehicleOrder_data()
{
    QTest::addColumn<QString>("interfaceName");
    QTest::addColumn<bool>("gatewaySet");
    // False doesn't mean silence here: the gateway still delivers an order, but with "--" as its
    // series.
    QTest::addColumn<bool>("gatewayAnswers");
    QTest::addColumn<bool>("casAnswers");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("jobs");

    // The I-level job follows the order jobs whenever a gateway is configured, even if no order
    // could be read.
    const QStringList gatewayAndILevel{ "zgw_01/STATUS_VCM_GET_FA()",
                                        "zgw_01/STATUS_VCM_I_STUFE_LESEN()" };
    const QString cas = "g_cas/STATUS_FAHRZEUGAUFTRAG()";
    const QString iLevelJob = "zgw_01/STATUS_VCM_I_STUFE_LESEN()";

    QTest::newRow("gateway answers")
        << "ENET" << true << true << true << true << QStringList() << gatewayAndILevel;
    // An order without a usable series is rejected although its other fields are filled. Falling
    // back on the CAS adds no note here; only the OBD case explains it.
    QTest::newRow("gateway without series, CAS answers")
        << "ENET" << true << false << true << true << QStringList()
        << QStringList{ "zgw_01/STATUS_VCM_GET_FA()", cas, iLevelJob };
    QTest::newRow("neither answers")
        << "ENET" << true << false << false << false << QStringList{ "Vehicle order not available" }
        << QStringList{ "zgw_01/STATUS_VCM_GET_FA()", cas, iLevelJob };
    // The gateway would answer, so its absence from the job list proves that it was skipped
    // because of the interface.
    QTest::newRow("OBD: CAS answers")
        << "STD:OBD" << true << true << true << true
        << QStringList{ "Vehicle order read from the CAS (the gateway doesn't give it over "
                        "STD:OBD)" }
        << QStringList{ cas, iLevelJob };
    // The interface name is matched without regard to case, but the note repeats it as configured.
    QTest::newRow("OBD in any case: CAS silent")
        << "std:obd" << true << true << false << false
        << QStringList{ "Vehicle order not available over std:obd (try ENET)" }
        << QStringList{ cas, iLevelJob };
    // Without a gateway name both gateway jobs are dropped, the I-level included, and the failed
    // read adds no note.
    QTest::newRow("no gateway configured")
        << "ENET" << false << true << false << false << QStringList() << QStringList{ cas };
}

void TestVehicleIdentifier::vehicleOrder()
{
    QFETCH(QString, interfaceName);
    QFETCH(bool, gatewaySet);
    QFETCH(bool, gatewayAnswers);
    QFETCH(bool, casAnswers);
    ScriptedJobRunner runner;
    runner.config.insert("Interface", interfaceName);
    runner.answer("zgw_01", "STATUS_VCM_GET_FA",
                  gatewayAnswers ? orderOutcome("F030") : orderOutcome("--"));
    runner.answer("zgw_01", "STATUS_VCM_I_STUFE_LESEN", iLevel());
    // "00 11" stands for a CAS that responds with data from which no order can be decoded.
    runner.answer("g_cas", "STATUS_FAHRZEUGAUFTRAG",
                  casAnswers ? casOrder() : one("STAT_FAHRZEUGAUFTRAG_KOMPLETT_WERT", "00 11"));
    // Not const, unlike in the other tests, because a row may clear the gateway name.
    ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    if (!gatewaySet)
        config.vehicleOrderSgbd.clear();
    VehicleIdentifier identifier(&runner, &config);

    // Set up as if identification had already found the series, so that readVehicleOrder() can be
    // called alone and no VIN or decoding jobs appear in the list.
    VehicleInfo vehicle;
    vehicle.series = "F30";
    vehicle.family = VehicleFamily::Uds;
    vehicle.notes << "Type not found in fzgident";
    QTEST(identifier.readVehicleOrder(vehicle), "read");

    QFETCH(QStringList, notes);
    // With the series known beforehand the order does not take back the database's note.
    QCOMPARE(vehicle.notes, QStringList{ "Type not found in fzgident" } + notes);
    QTEST(runner.jobs(), "jobs");
    QCOMPARE(vehicle.family, VehicleFamily::Uds);
    QFETCH(bool, read);
    // These values are the same from either source. The order's F030 must not replace the known
    // F30 with its padded form, and value(0) returns an empty string if no option was read, so the
    // comparison fails without an out-of-range access.
    if (read) {
        QCOMPARE(vehicle.series, QStringLiteral("F30"));
        QCOMPARE(vehicle.paintCode, QStringLiteral("0475"));
        QCOMPARE(vehicle.options.value(0), QStringLiteral("205"));
    }
    // Independent of the return value: in the row where neither source answers, the read fails but
    // the I-level is still filled.
    const bool iLevelAsked = runner.jobs().contains("zgw_01/STATUS_VCM_I_STUFE_LESEN()");
    QCOMPARE(vehicle.iLevelCurrent, iLevelAsked ? QStringLiteral("F020-15-07-503") : QString());
}

void TestVehicleIdentifier::cancellation_data()
{
    // In these rows it equals the number of jobs that still run: 0, 1, 5 (four VIN sources and one
    // coding-key source) and 6 (both coding-key sources).
    QTest::addColumn<int>("cancelFromCall");
    QTest::addColumn<QString>("vin");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<bool>("summaryLogged");

    QTest::newRow("before the first source") << 0 << "" << QStringList() << false;
    // What was read before the cancellation is kept, so the short VIN is still returned.
    QTest::newRow("in the VIN loop")
        << 1 << kShortVin << QStringList{ "d_cas/STATUS_FAHRGESTELLNUMMER()" } << false;
    QTest::newRow("in the coding-key loop")
        << 5 << kShortVin << kAllVinSources + QStringList{ "d_0044/ZCS_LESEN()" } << false;
    // Later checks only skip their own step.
    QTest::newRow("before decoding") << 6 << kShortVin << kAllVinSources + kAllZcsSources << true;
}

void TestVehicleIdentifier::cancellation()
{
    QFETCH(int, cancelFromCall);
    LogCollector log("modulescan");
    ScriptedJobRunner runner;
    runner.cancelFromCall = cancelFromCall;
    runner.answer("d_cas", "STATUS_FAHRGESTELLNUMMER", one("FGNUMMER", kShortVin));
    // Gives the last row a key to decode, so the missing fzgident call there is due to the
    // cancellation and not to a lack of data.
    runner.answer("d_0080", "ZCS_LESEN", one("GM", "A1B2"));
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    VehicleIdentifier identifier(&runner, &config);

    const VehicleInfo vehicle = identifier.identify();
    QTEST(vehicle.vin, "vin");
    QTEST(runner.jobs(), "jobs");
    // Cancelling inside a source loop ends identify() before its summary line; cancelling after
    // the loops still lets it be written.
    QTEST(log.contains("Vehicle: "), "summaryLogged");
}

void TestVehicleIdentifier::progressTextsGoToTheOwner()
{
    ScriptedJobRunner runner;
    runner.config.insert("Interface", "ENET");
    runner.answer("zgw_01", "STATUS_VIN_LESEN", one("STAT_VIN", kFullVin));
    runner.answer("fzgident", "GM_LESEN_TYPSCHLUESSEL", fzgident("F30"), "PH7C");
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    VehicleIdentifier identifier(&runner, &config);
    // Without a receiver nothing is sent anywhere.
    identifier.identify();

    QStringList texts;
    identifier.onProgress = [&texts](const QString& text) { texts << text; };
    // Drops the jobs of the first run so that the count at the end covers only the run with a
    // receiver.
    runner.calls.clear();
    const VehicleInfo vehicle = identifier.identify();
    QCOMPARE(vehicle.family, VehicleFamily::Uds);
    // Neither order source is scripted, so both are tried and both announce themselves.
    QCOMPARE(texts,
             (QStringList{ "Reading VIN: d_cas / STATUS_FAHRGESTELLNUMMER",
                           "Reading VIN: zgw_01 / STATUS_VIN_LESEN", "Decoding type key PH7C",
                           "Reading vehicle order: zgw_01 / STATUS_VCM_GET_FA",
                           "Reading vehicle order: g_cas / STATUS_FAHRZEUGAUFTRAG" }));
    // Five texts against six jobs.
    QCOMPARE(texts.size() + 1, runner.calls.size()); // the I-level has no text of its own
}

void TestVehicleIdentifier::logLinesCarryOnlySafeText()
{
    LogCollector log("modulescan");
    ScriptedJobRunner runner;
    runner.answer("d_cas", "STATUS_FAHRGESTELLNUMMER", one("FGNUMMER", kFullVin));
    // The sales name combines a line break, an umlaut and 300 x's, to test replacement,
    // transliteration and shortening in one text.
    runner.answer("fzgident", "GM_LESEN_TYPSCHLUESSEL",
                  fzgident("E90", QStringLiteral("Kombi\nMünchen") + QString(300, 'x')), "PH7C");
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    VehicleIdentifier identifier(&runner, &config);
    identifier.identify();

    // The line break has become a blank and ü has become ue, so the entry stays on one line.
    QVERIFY(log.contains("fzgident type key PH7C: E90 Kombi Muenchenxxx"));
    for (const QString& line : log.messages()) {
        // A run of 201 x's would mean that the long name had been logged without being cut.
        QVERIFY2(!line.contains(QString(201, 'x')), qPrintable(line));
        // Every character must be printable ASCII, codes 32 to 126, in all collected lines and not
        // only the one with the sales name.
        for (const QChar c : line)
            QVERIFY2(c.unicode() >= 32 && c.unicode() < 127, qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestVehicleIdentifier)
#include "tst_vehicleidentifier.moc"
