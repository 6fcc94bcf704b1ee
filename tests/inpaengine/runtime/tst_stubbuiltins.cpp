/*
 * Pins down what the system functions without a real backend do when a script calls them: how many
 * arguments they pop, what they store through references and which log line they write. The data
 * rows describe a call in a short notation, pushes() turns it into script instructions, and
 * runStub() runs the script and compares the stack, the globals and the log. A last test passes a
 * plain value where a reference belongs, so that the call stops at its first store and shows
 * whether the log line was written before or after it.
 */
#include "inpaengine/src/runtime/vm.h"
#include "support/inpascript.h"
#include "support/logcollector.h"

#include <QTest>

using namespace Inpa;
using testsupport::InpaScript;
using testsupport::LogCollector;

namespace {

// Arguments in signature order: r<n> a reference to global n, s"text", i<int>, b<bool>.
QString pushes(const QString& arguments)
{
    // Each argument becomes one instruction with a closing bar, so the call can be appended
    // directly. As an example, r0|s"R"|i2 gives pushref global 0, load const "R" and pushimm int
    // 2, which leaves the last argument on top of the stack.
    QString out;
    // Skipping empty parts lets an empty argument string yield no pushes. Without it the split
    // would return one empty part, and at(0) below would read past its end. Since the bar
    // separates arguments, a text argument cannot contain one.
    for (const QString& argument : arguments.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString rest = argument.mid(1);
        switch (argument.at(0).toLatin1()) {
        case 'r':
            out += QStringLiteral("pushref global %1|").arg(rest);
            break;
        case 's':
            out += QStringLiteral("load const %1|").arg(rest);
            break;
        case 'b':
            out += QStringLiteral("pushimm bool %1|").arg(rest);
            break;
        // Any other leading letter counts as an int, so a mistyped kind is not reported here but
        // shows up as a wrong argument in the test.
        default:
            out += QStringLiteral("pushimm int %1|").arg(rest);
            break;
        }
    }
    return out;
}

void addColumns()
{
    // The order of these columns is the order in which the rows stream their values. The left
    // column is the number of stack entries that remain after the call, and results holds the
    // expected globals from global 0 on, written with their type as in int 0.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("left");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("line");
}

// Without a frame nothing drops what the call did not take, so the stack shows what it popped.
void runStub()
{
    // QFETCH reads the row that Qt Test is currently running, so this shared body works for each
    // slot that calls it. A failed check returns from this function only, which ends the test as
    // well because the slots do nothing after it.
    QFETCH(QString, function);
    QFETCH(QString, arguments);
    QFETCH(int, left);
    QFETCH(QStringList, results);
    QFETCH(QString, line);
    InpaScript script(QStringLiteral(".global void void void void void|.function 0|")
                      + pushes(arguments) + QStringLiteral("call sys ") + function);
    // Filling the globals with a known string makes a missing store visible: a global still
    // showing keep was not written. This has to happen before run().
    for (int i = 0; i < 5; ++i)
        script.setGlobal(i, StackEntry(ValueType::String, std::string("keep")));
    // Has to exist before the script runs in order to catch the line, and at debug level so that
    // lines of low priority are included.
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();

    // Checked first, because after a script error the stack and globals would say little about the
    // function itself. The messages are printed on failure.
    QVERIFY2(script.errors.isEmpty(), qPrintable(script.errors.join('\n')));
    // Entries left over are those the function did not pop. With two pushes and left at 1, it took
    // just the one on top.
    QCOMPARE(int(script.vm->rootContext->stack.size()), left);
    for (int i = 0; i < 5; ++i) {
        // Globals past the end of the expected list must still hold the filler, so a row with an
        // empty list also proves that nothing was stored. All five are compared, which catches a
        // store into the wrong global.
        const QString expected
            = i < results.size() ? results.at(i) : QStringLiteral("string \"keep\"");
        QCOMPARE(script.global(i), expected);
    }
    // The other collected messages are printed on failure, which shows at once whether the line is
    // absent or merely worded differently.
    QVERIFY2(log.hasMessage(line), qPrintable(log.messages().join('\n')));
}

} // namespace

// The first two tests share runStub() and differ only in their rows; the third has its own columns
// and body because its calls are meant to fail.
class TestStubBuiltins : public QObject
{
    Q_OBJECT
private slots:
    void ediabasFallbacksAnswerAsAFailedJob_data();
    void ediabasFallbacksAnswerAsAFailedJob() { runStub(); }
    void outsideSystemsAnswerNotAvailable_data();
    void outsideSystemsAnswerNotAvailable() { runStub(); }
    void resultsAndLinesComeInTheirOrder_data();
    void resultsAndLinesComeInTheirOrder();
};

void TestStubBuiltins::ediabasFallbacksAnswerAsAFailedJob_data()
{
    // Each row here expects an empty stack: the functions pop all their arguments even though no
    // connection exists, so a script's later calls find the stack in order.
    addColumns();
    QTest::newRow("INPAapiInit") << QStringLiteral("INPAapiInit") << QStringLiteral("") << 0
                                 << QStringList{}
                                 << QStringLiteral(
                                        "[EDIABAS][STUB] INPAapiInit() - no EDIABAS connection");
    QTest::newRow("INPAapiEnd") << QStringLiteral("INPAapiEnd") << QStringLiteral("") << 0
                                << QStringList{}
                                << QStringLiteral(
                                       "[EDIABAS][STUB] INPAapiEnd() - no EDIABAS connection");
    // The four pushed texts come back in the line in the same order, which would expose arguments
    // popped into the wrong places.
    QTest::newRow("INPAapiJob") << QStringLiteral("INPAapiJob")
                                << QStringLiteral("s\"E\"|s\"J\"|s\"A1\"|s\"A2\"") << 0
                                << QStringList{}
                                << QStringLiteral("[EDIABAS][STUB] INPAapiJob(ecu=E, job=J, "
                                                  "arg1=A1, arg2=A2) - no EDIABAS connection");
    // The reference is pushed first and so lies deepest; the function must take the other three
    // arguments before it can store. The empty string replaces the filler, so the script gets a
    // defined value instead of its old one.
    QTest::newRow("INPAapiResultText")
        << QStringLiteral("INPAapiResultText") << QStringLiteral("r0|s\"R\"|i2|s\"F\"") << 0
        << QStringList{ QStringLiteral("string \"\"") }
        << QStringLiteral("[EDIABAS][STUB] INPAapiResultText(result='R', set=2, format='F') -> '' "
                          "(no EDIABAS connection)");
    QTest::newRow("INPAapiResultInt")
        << QStringLiteral("INPAapiResultInt") << QStringLiteral("r0|s\"R\"|i3") << 0
        << QStringList{ QStringLiteral("int 0") }
        << QStringLiteral(
               "[EDIABAS][STUB] INPAapiResultInt(result='R', set=3) -> 0 (no EDIABAS connection)");
    QTest::newRow("INPAapiResultSets")
        << QStringLiteral("INPAapiResultSets") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("int 0") }
        << QStringLiteral("[EDIABAS][STUB] INPAapiResultSets() -> 0 (no EDIABAS connection)");
    // The type counts as well as the value: the result must be a bool, not an int 0.
    QTest::newRow("INPAapiResultDigital")
        << QStringLiteral("INPAapiResultDigital") << QStringLiteral("r0|s\"R\"|i1") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[EDIABAS][STUB] INPAapiResultDigital(result='R', set=1) -> false (no "
                          "EDIABAS connection)");
    // The global is shown with four decimals, while the log line has the fixed form 0.0.
    QTest::newRow("INPAapiResultAnalog")
        << QStringLiteral("INPAapiResultAnalog") << QStringLiteral("r0|s\"R\"|i1") << 0
        << QStringList{ QStringLiteral("real 0.0000") }
        << QStringLiteral("[EDIABAS][STUB] INPAapiResultAnalog(result='R', set=1) -> 0.0 (no "
                          "EDIABAS connection)");
    // No reference is passed, so the log line and the empty stack are all that can be observed,
    // and the globals must keep their filler.
    QTest::newRow("INPAapiResultBinary")
        << QStringLiteral("INPAapiResultBinary") << QStringLiteral("s\"R\"|i1") << 0
        << QStringList{}
        << QStringLiteral(
               "[EDIABAS][STUB] INPAapiResultBinary(result='R', set=1) - no EDIABAS connection");
    // The expected status is only logged. The script goes on without an error although no job has
    // run.
    QTest::newRow("INPAapiCheckJobStatus")
        << QStringLiteral("INPAapiCheckJobStatus") << QStringLiteral("s\"OKAY\"") << 0
        << QStringList{}
        << QStringLiteral(
               "[EDIABAS][STUB] INPAapiCheckJobStatus(expected='OKAY') - no EDIABAS connection");
    QTest::newRow("INPAapiFsLesen2")
        << QStringLiteral("INPAapiFsLesen2") << QStringLiteral("s\"E\"|s\"F\"") << 0
        << QStringList{}
        << QStringLiteral("[EDIABAS][STUB] INPAapiFsLesen2(ecu=E, file=F) - no EDIABAS connection");
    QTest::newRow("INPAapiFsLesen")
        << QStringLiteral("INPAapiFsLesen") << QStringLiteral("s\"E\"|s\"F\"") << 0 << QStringList{}
        << QStringLiteral("[EDIABAS][STUB] INPAapiFsLesen(ecu=E, file=F) - no EDIABAS connection");
    // All five arguments are popped, but the line shows just the mode, the file mode and the job.
    // The texts pre and post can therefore be checked only through the empty stack.
    QTest::newRow("INPAapiFsMode")
        << QStringLiteral("INPAapiFsMode")
        << QStringLiteral("i4|s\"w\"|s\"pre\"|s\"post\"|s\"JOB\"") << 0 << QStringList{}
        << QStringLiteral("[EDIABAS][STUB] INPAapiFsMode(mode=4, fileMode=w, job=JOB) - no EDIABAS "
                          "connection");
    // Unlike INPAapiInit, this function reports through a reference, and false is how the script
    // learns that there is no connection.
    QTest::newRow("INP1apiInit")
        << QStringLiteral("INP1apiInit") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[INP1][STUB] INP1apiInit() -> false (no EDIABAS connection)");
    QTest::newRow("INP1apiEnd") << QStringLiteral("INP1apiEnd") << QStringLiteral("") << 0
                                << QStringList{}
                                << QStringLiteral(
                                       "[INP1][STUB] INP1apiEnd() - no EDIABAS connection");
    QTest::newRow("INP1apiJob")
        << QStringLiteral("INP1apiJob") << QStringLiteral("s\"E\"|s\"J\"|s\"A1\"|s\"A2\"") << 0
        << QStringList{}
        << QStringLiteral(
               "[INP1][STUB] INP1apiJob(ecu=E, job=J, arg1=A1, arg2=A2) - no EDIABAS connection");
    // The value 2 stands for the error state, as the log line spells out, so a script that polls
    // the state sees a failure and not a job still under way.
    QTest::newRow("INP1apiState")
        << QStringLiteral("INP1apiState") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("int 2") }
        << QStringLiteral("[INP1][STUB] INP1apiState() -> 2 (error, no EDIABAS connection)");
    // The INP1 result functions with a value take two references: the first receives the success
    // flag and the second the value. Both are written on failure too, so global 1 must lose its
    // filler.
    QTest::newRow("INP1apiResultText")
        << QStringLiteral("INP1apiResultText") << QStringLiteral("r0|r1|s\"R\"|i2|s\"F\"") << 0
        << QStringList{ QStringLiteral("bool false"), QStringLiteral("string \"\"") }
        << QStringLiteral("[INP1][STUB] INP1apiResultText(result='R', set=2, format='F') -> false, "
                          "'' (no EDIABAS connection)");
    QTest::newRow("INP1apiResultInt")
        << QStringLiteral("INP1apiResultInt") << QStringLiteral("r0|r1|s\"R\"|i3") << 0
        << QStringList{ QStringLiteral("bool false"), QStringLiteral("int 0") }
        << QStringLiteral("[INP1][STUB] INP1apiResultInt(result='R', set=3) -> false, 0 (no "
                          "EDIABAS connection)");
    QTest::newRow("INP1apiResultSets")
        << QStringLiteral("INP1apiResultSets") << QStringLiteral("r0|r1") << 0
        << QStringList{ QStringLiteral("bool false"), QStringLiteral("int 0") }
        << QStringLiteral("[INP1][STUB] INP1apiResultSets() -> false, 0 (no EDIABAS connection)");
    QTest::newRow("INP1apiResultReal")
        << QStringLiteral("INP1apiResultReal") << QStringLiteral("r0|r1|s\"R\"|i1") << 0
        << QStringList{ QStringLiteral("bool false"), QStringLiteral("real 0.0000") }
        << QStringLiteral("[INP1][STUB] INP1apiResultReal(result='R', set=1) -> false, 0.0 (no "
                          "EDIABAS connection)");
    // Here the flag is the only reference, so there is one stored result, in contrast to the other
    // result functions of this group.
    QTest::newRow("INP1apiResultBinary")
        << QStringLiteral("INP1apiResultBinary") << QStringLiteral("r0|s\"R\"|i1") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[INP1][STUB] INP1apiResultBinary(result='R', set=1) -> false (no "
                          "EDIABAS connection)");
    // The code is -1 and not 0, which keeps it apart from the zeros that the result functions
    // store.
    QTest::newRow("INP1apiErrorCode")
        << QStringLiteral("INP1apiErrorCode") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("int -1") }
        << QStringLiteral("[INP1][STUB] INP1apiErrorCode() -> -1 (no EDIABAS connection)");
    // This text is for the script to show, so its exact wording is part of the contract and
    // appears both in the global and in the line.
    QTest::newRow("INP1apiErrorText")
        << QStringLiteral("INP1apiErrorText") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("string \"No EDIABAS connection\"") }
        << QStringLiteral("[INP1][STUB] INP1apiErrorText() -> 'No EDIABAS connection'");
    // Two outputs and no flag: an empty text and a length of 0. The line carries the INP1 tag
    // although the function name lacks that prefix.
    QTest::newRow("GetBinaryDataString")
        << QStringLiteral("GetBinaryDataString") << QStringLiteral("r0|r1") << 0
        << QStringList{ QStringLiteral("string \"\""), QStringLiteral("int 0") }
        << QStringLiteral("[INP1][STUB] GetBinaryDataString() -> '', 0 (no EDIABAS connection)");
}

void TestStubBuiltins::outsideSystemsAnswerNotAvailable_data()
{
    // Unlike the rows above, several functions here leave arguments on the stack. The left column
    // records that per function, so a change in what a function pops must be matched in its row.
    addColumns();
    QTest::newRow("printscreen") << QStringLiteral("printscreen") << QStringLiteral("") << 0
                                 << QStringList{}
                                 << QStringLiteral("[PRINT] printscreen - not implemented");
    // Five arguments go in and none remain; the status 0 is stored through the reference at the
    // bottom.
    QTest::newRow("printfile") << QStringLiteral("printfile")
                               << QStringLiteral("r0|s\"f\"|s\"p\"|s\"port\"|b1") << 0
                               << QStringList{ QStringLiteral("int 0") }
                               << QStringLiteral("[PRINT] printfile - not implemented");
    // The reference lies on top and is the only entry popped, so the int below it remains and left
    // is 1.
    QTest::newRow("PEMInitialisiere")
        << QStringLiteral("PEMInitialisiere") << QStringLiteral("i5|r0") << 1
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[PEM] PEMInitialisiere - stub");
    // The reference is popped but nothing is stored through it: the stack is empty and the global
    // keeps its filler.
    QTest::newRow("PEMProtokollKopf") << QStringLiteral("PEMProtokollKopf") << QStringLiteral("r0")
                                      << 0 << QStringList{ QStringLiteral("string \"keep\"") }
                                      << QStringLiteral("[PEM] PEMProtokollKopf - stub");
    // Neither argument is popped, so both remain. Inside a function with a frame they would be
    // dropped along with it, which is why a script does not notice.
    QTest::newRow("PEMProtokollZeile")
        << QStringLiteral("PEMProtokollZeile") << QStringLiteral("r0|s\"t\"") << 2
        << QStringList{ QStringLiteral("string \"keep\"") }
        << QStringLiteral("[PEM] PEMProtokollZeile - stub");
    // From here to PEMPrintFormular the functions only log: the single reference stays on the
    // stack and its global is not touched.
    QTest::newRow("PEMSGZ_Kopfzeile") << QStringLiteral("PEMSGZ_Kopfzeile") << QStringLiteral("r0")
                                      << 1 << QStringList{ QStringLiteral("string \"keep\"") }
                                      << QStringLiteral("[PEM] PEMSGZ_Kopfzeile - stub");
    QTest::newRow("PEMTrennLinie") << QStringLiteral("PEMTrennLinie") << QStringLiteral("r0") << 1
                                   << QStringList{ QStringLiteral("string \"keep\"") }
                                   << QStringLiteral("[PEM] PEMTrennLinie - stub");
    QTest::newRow("PEMEndLinie") << QStringLiteral("PEMEndLinie") << QStringLiteral("r0") << 1
                                 << QStringList{ QStringLiteral("string \"keep\"") }
                                 << QStringLiteral("[PEM] PEMEndLinie - stub");
    QTest::newRow("PEMLoescheTabZeilenPuffer")
        << QStringLiteral("PEMLoescheTabZeilenPuffer") << QStringLiteral("r0") << 1
        << QStringList{ QStringLiteral("string \"keep\"") }
        << QStringLiteral("[PEM] PEMLoescheTabZeilenPuffer - stub");
    QTest::newRow("PEMUebertrageTabZeilenPuffer")
        << QStringLiteral("PEMUebertrageTabZeilenPuffer") << QStringLiteral("r0") << 1
        << QStringList{ QStringLiteral("string \"keep\"") }
        << QStringLiteral("[PEM] PEMUebertrageTabZeilenPuffer - stub");
    QTest::newRow("PEMProtokollAusgabe")
        << QStringLiteral("PEMProtokollAusgabe") << QStringLiteral("r0") << 1
        << QStringList{ QStringLiteral("string \"keep\"") }
        << QStringLiteral("[PEM] PEMProtokollAusgabe - stub");
    QTest::newRow("PEMDruckeEtikett") << QStringLiteral("PEMDruckeEtikett") << QStringLiteral("r0")
                                      << 1 << QStringList{ QStringLiteral("string \"keep\"") }
                                      << QStringLiteral("[PEM] PEMDruckeEtikett - stub");
    QTest::newRow("PEMPrintFormular") << QStringLiteral("PEMPrintFormular") << QStringLiteral("r0")
                                      << 1 << QStringList{ QStringLiteral("string \"keep\"") }
                                      << QStringLiteral("[PEM] PEMPrintFormular - stub");
    // This function is called by number instead of by name. The line has an empty name, hence the
    // two spaces after the tag; both must stay for the comparison to match.
    QTest::newRow("0x35") << QStringLiteral("0x35") << QStringLiteral("") << 0 << QStringList{}
                          << QStringLiteral("[PEM]  - stub");
    // Pops the reference on top and leaves the int, like PEMInitialisiere. The line carries the
    // name PEMLoad_formular, so the text is the same as in that function's own row.
    QTest::newRow("PEMPrinter_ff") << QStringLiteral("PEMPrinter_ff") << QStringLiteral("i5|r0")
                                   << 1 << QStringList{ QStringLiteral("bool false") }
                                   << QStringLiteral("[PEM] PEMLoad_formular - stub");
    // From here to PEMWrite_druckfeld one pattern holds: the reference is popped, false is stored
    // through it and the line ends in stub.
    QTest::newRow("PEMFree_mem") << QStringLiteral("PEMFree_mem") << QStringLiteral("r0") << 0
                                 << QStringList{ QStringLiteral("bool false") }
                                 << QStringLiteral("[PEM] PEMFree_mem - stub");
    QTest::newRow("PEMLoad_formular") << QStringLiteral("PEMLoad_formular") << QStringLiteral("r0")
                                      << 0 << QStringList{ QStringLiteral("bool false") }
                                      << QStringLiteral("[PEM] PEMLoad_formular - stub");
    QTest::newRow("PEMDefault_druckfeld")
        << QStringLiteral("PEMDefault_druckfeld") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[PEM] PEMDefault_druckfeld - stub");
    QTest::newRow("PEMDefault_besetzen")
        << QStringLiteral("PEMDefault_besetzen") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[PEM] PEMDefault_besetzen - stub");
    QTest::newRow("PEMForget_formular")
        << QStringLiteral("PEMForget_formular") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[PEM] PEMForget_formular - stub");
    QTest::newRow("PEMWrite_druckfeld")
        << QStringLiteral("PEMWrite_druckfeld") << QStringLiteral("r0") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[PEM] PEMWrite_druckfeld - stub");
    // The DTM functions pop all their arguments. Lookups store a negative answer, which is false
    // for a yes-or-no question and an empty string for a value.
    QTest::newRow("DTMFindLogUnit")
        << QStringLiteral("DTMFindLogUnit") << QStringLiteral("r0|s\"LU\"") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[DTM][STUB] DTMFindLogUnit(logUnit=LU) -> false");
    QTest::newRow("DTMGetSGVar") << QStringLiteral("DTMGetSGVar") << QStringLiteral("r0|s\"ART\"")
                                 << 0 << QStringList{ QStringLiteral("string \"\"") }
                                 << QStringLiteral("[DTM][STUB] DTMGetSGVar(sgArt=ART) -> ''");
    QTest::newRow("DTMGetSGArt") << QStringLiteral("DTMGetSGArt") << QStringLiteral("r0|s\"VAR\"")
                                 << 0 << QStringList{ QStringLiteral("string \"\"") }
                                 << QStringLiteral("[DTM][STUB] DTMGetSGArt(sgVar=VAR) -> ''");
    QTest::newRow("DTMGetVarWert") << QStringLiteral("DTMGetVarWert") << QStringLiteral("r0|s\"V\"")
                                   << 0 << QStringList{ QStringLiteral("string \"\"") }
                                   << QStringLiteral("[DTM][STUB] DTMGetVarWert(var=V) -> ''");
    QTest::newRow("DTMSetupGetVarWert")
        << QStringLiteral("DTMSetupGetVarWert") << QStringLiteral("r0|s\"V\"") << 0
        << QStringList{ QStringLiteral("string \"\"") }
        << QStringLiteral("[DTM][STUB] DTMSetupGetVarWert(var=V) -> ''");
    QTest::newRow("DTMSetupGetStartPosition")
        << QStringLiteral("DTMSetupGetStartPosition") << QStringLiteral("") << 0 << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMSetupGetStartPosition - not implemented");
    // All three references are popped, yet only the flag is written. A script must look at that
    // flag first, since the other two globals still hold their earlier contents.
    QTest::newRow("DTMSetupGetNextAssoc")
        << QStringLiteral("DTMSetupGetNextAssoc") << QStringLiteral("r0|r1|r2") << 0
        << QStringList{ QStringLiteral("bool false"), QStringLiteral("string \"keep\""),
                        QStringLiteral("string \"keep\"") }
        << QStringLiteral("[DTM][STUB] DTMSetupGetNextAssoc -> false (not implemented)");
    QTest::newRow("DTMLogUnitEintragen")
        << QStringLiteral("DTMLogUnitEintragen") << QStringLiteral("s\"LU\"") << 0 << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMLogUnitEintragen(logUnit=LU) - not implemented");
    QTest::newRow("DTMSGEintragen")
        << QStringLiteral("DTMSGEintragen") << QStringLiteral("s\"A\"|s\"V\"") << 0 << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMSGEintragen(sgArt=A, sgVar=V) - not implemented");
    QTest::newRow("DTMLoescheAuftrag")
        << QStringLiteral("DTMLoescheAuftrag") << QStringLiteral("") << 0 << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMLoescheAuftrag - not implemented");
    // Both texts appear in the line in their pushed order, name before value, so swapped arguments
    // would show.
    QTest::newRow("DTMVariableEintragen")
        << QStringLiteral("DTMVariableEintragen") << QStringLiteral("s\"N\"|s\"W\"") << 0
        << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMVariableEintragen(var=N, wert=W) - not implemented");
    // Deleting reports false because nothing was stored to delete, whereas the entering function
    // above has no result at all.
    QTest::newRow("DTMVariableLoeschen")
        << QStringLiteral("DTMVariableLoeschen") << QStringLiteral("r0|s\"N\"") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[DTM][STUB] DTMVariableLoeschen(var=N) -> false");
    QTest::newRow("DTMLoescheAlleVariablen")
        << QStringLiteral("DTMLoescheAlleVariablen") << QStringLiteral("") << 0 << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMLoescheAlleVariablen - not implemented");
    QTest::newRow("DTMSetupVariableEintragen")
        << QStringLiteral("DTMSetupVariableEintragen") << QStringLiteral("s\"N\"|s\"W\"") << 0
        << QStringList{}
        << QStringLiteral("[DTM][STUB] DTMSetupVariableEintragen(var=N, wert=W) - not implemented");
    QTest::newRow("DTMSetupVariableLoeschen")
        << QStringLiteral("DTMSetupVariableLoeschen") << QStringLiteral("r0|s\"N\"") << 0
        << QStringList{ QStringLiteral("bool false") }
        << QStringLiteral("[DTM][STUB] DTMSetupVariableLoeschen(var=N) -> false");
    QTest::newRow("SPSInit") << QStringLiteral("SPSInit") << QStringLiteral("") << 0
                             << QStringList{}
                             << QStringLiteral("[SPS][STUB] SPSInit - not implemented");
    QTest::newRow("SPSEnd") << QStringLiteral("SPSEnd") << QStringLiteral("") << 0 << QStringList{}
                            << QStringLiteral("[SPS][STUB] SPSEnd - not implemented");
    // Nothing is popped here, and the next row behaves alike: 2 entries remain for two arguments
    // and 1 for one.
    QTest::newRow("SPSLeseVonSPS") << QStringLiteral("SPSLeseVonSPS") << QStringLiteral("r0|s\"x\"")
                                   << 2 << QStringList{ QStringLiteral("string \"keep\"") }
                                   << QStringLiteral("[SPS][STUB] SPSLeseVonSPS - not implemented");
    QTest::newRow("SPSSendeAnSPS")
        << QStringLiteral("SPSSendeAnSPS") << QStringLiteral("s\"x\"") << 1 << QStringList{}
        << QStringLiteral("[SPS][STUB] SPSSendeAnSPS - not implemented");
    QTest::newRow("SPSLeseVakWerte")
        << QStringLiteral("SPSLeseVakWerte") << QStringLiteral("") << 0 << QStringList{}
        << QStringLiteral("[SPS][STUB] SPSLeseVakWerte - not implemented");
    // The one row that fills all five globals, so none keeps the filler. The text argument sits
    // between the first and second reference, which makes r1 to r4 the second to fifth results:
    // -1, the text ERROR and two zeros.
    QTest::newRow("ApiJobFsLesenFAB")
        << QStringLiteral("ApiJobFsLesenFAB") << QStringLiteral("r0|s\"SG\"|r1|r2|r3|r4") << 0
        << QStringList{ QStringLiteral("int -1"), QStringLiteral("int -1"),
                        QStringLiteral("string \"ERROR\""), QStringLiteral("int 0"),
                        QStringLiteral("int 0") }
        << QStringLiteral("[FAB][STUB] ApiJobFsLesenFAB(sgvar=SG) -> error (not implemented)");
    // The record number comes last and reappears in the line as satz=7. The status is -1 and the
    // second result is 0.
    QTest::newRow("ApiResultFsLesenFAB")
        << QStringLiteral("ApiResultFsLesenFAB") << QStringLiteral("r0|r1|i7") << 0
        << QStringList{ QStringLiteral("int -1"), QStringLiteral("int 0") }
        << QStringLiteral("[FAB][STUB] ApiResultFsLesenFAB(satz=7) -> error (not implemented)");
    // The reference is the last argument here, so it is popped before the command text.
    QTest::newRow("ELDIOpenStartDialog")
        << QStringLiteral("ELDIOpenStartDialog") << QStringLiteral("s\"cmd\"|r0") << 0
        << QStringList{ QStringLiteral("int -1") }
        << QStringLiteral("[ELDI][STUB] ELDIOpenStartDialog(cmd=cmd) -> error (not implemented)");
}

void TestStubBuiltins::resultsAndLinesComeInTheirOrder_data()
{
    // The first result goes to a value, not a reference: its store fails, and the line shows
    // only where it was written before.
    QTest::addColumn<QString>("function");
    // The notation is the one pushes() reads, with i0 in the place of the first reference.
    QTest::addColumn<QString>("arguments");
    // True when the line is written before the first store. Scripts see no difference, but the log
    // does as soon as a store fails.
    QTest::addColumn<bool>("lineFirst");
    // Print and PEM functions store first, so the failing store prevents their line and the log
    // must stay without it.
    QTest::newRow("printfile") << "printfile"
                               << "i0|s\"f\"|s\"p\"|s\"port\"|b1" << false;
    QTest::newRow("PEM result") << "PEMFree_mem"
                                << "i0" << false;
    // The DTM, FAB, ELDI and EDIABAS functions log first, so their line is present although the
    // call fails.
    QTest::newRow("DTM") << "DTMFindLogUnit"
                         << "i0|s\"LU\"" << true;
    QTest::newRow("FAB") << "ApiJobFsLesenFAB"
                         << "i0|s\"SG\"|r1|r2|r3|r4" << true;
    // The value that replaces the reference is the second argument here, because this function
    // takes its reference last.
    QTest::newRow("ELDI") << "ELDIOpenStartDialog"
                          << "s\"cmd\"|i0" << true;
    QTest::newRow("EDIABAS") << "INP1apiErrorCode"
                             << "i0" << true;
}

void TestStubBuiltins::resultsAndLinesComeInTheirOrder()
{
    QFETCH(QString, function);
    QFETCH(QString, arguments);
    QFETCH(bool, lineFirst);
    InpaScript script(QStringLiteral(".global void void void void void|.function 0|frame|")
                      + pushes(arguments) + QStringLiteral("call sys ") + function);
    // The globals are not filled beforehand, since this test looks only at the error and the log.
    LogCollector log(QStringLiteral("inpaengine"), log4cplus::DEBUG_LOG_LEVEL);
    script.run();
    // Comparing the whole list demands exactly one error: the call stops at the first failed store
    // and does not go on to the remaining references.
    QCOMPARE(script.errors, QStringList{ QStringLiteral("VM Error: Not a reference") });
    // Two markers are needed because the groups tag their lines differently: STUB] covers the
    // EDIABAS, DTM, FAB and ELDI rows, while [P covers [PRINT] and [PEM], whose lines have no such
    // tag. A new group with another tag would need its own marker, or a false in lineFirst would
    // pass without proving anything.
    QCOMPARE(log.contains(QStringLiteral("STUB]")) || log.contains(QStringLiteral("[P")),
             lineFirst);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// after the class because the class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStubBuiltins)
#include "tst_stubbuiltins.moc"
