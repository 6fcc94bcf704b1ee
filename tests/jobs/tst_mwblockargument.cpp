/*
 * Tests how the argument of a block job changes when the job is run repeatedly: it is first sent
 * in a defining form and, once it has stayed the same for long enough, in a read-only form.
 * nextMWBlockArgument works on a state that the caller keeps between runs, so the runs have to be
 * fed to it in order. readOnlyMWBlockArgument needs no state and only rewrites the text. The
 * stepping rows list whole sequences, since a single run shows nothing of this.
 */
#include "jobs/mwblockargument.h"

#include <QTest>

#include <string>
#include <vector>

namespace {

struct Run
{
    std::string argument;
    // In the rows below, 1 marks the start of a sequence, 2 the first change of argument while
    // still defining, 3 the switch to read-only, and 0 a run with nothing to report.
    int event;
    std::string sent;
};

} // namespace

// addColumn and QFETCH identify a column's type through Qt's meta-type system, so the vector has
// to be declared to it. The macro specialises a global template and therefore stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Run>)

class TestMWBlockArgument : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheTwoBlockJobsQualify_data();
    void onlyTheTwoBlockJobsQualify();
    void stepsThroughDefiningAndReadOnly_data();
    void stepsThroughDefiningAndReadOnly();
    void readOnlyFormReplacesOnlyTheDefiningMarker_data();
    void readOnlyFormReplacesOnlyTheDefiningMarker();
};

void TestMWBlockArgument::onlyTheTwoBlockJobsQualify_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("block");
    QTest::newRow("messwertblock") << "STATUS_MESSWERTBLOCK_LESEN" << true;
    QTest::newRow("block") << "STATUS_BLOCK_LESEN" << true;
    // Matching is case-sensitive, so the same name in lower case is an ordinary job.
    QTest::newRow("lower case") << "status_block_lesen" << false;
    QTest::newRow("other") << "STATUS_LESEN" << false;
}

void TestMWBlockArgument::onlyTheTwoBlockJobsQualify()
{
    QFETCH(QString, job);
    QFETCH(bool, block);
    QCOMPARE(isMWBlockJob(job.toStdString()), block);
}

void TestMWBlockArgument::stepsThroughDefiningAndReadOnly_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<std::vector<Run>>("runs");

    // Three runs go out in the defining form. The fourth replaces 3; by 2; and reports event 3
    // once, and the later runs stay read-only with event 0.
    QTest::newRow("six unchanged runs")
        << "STATUS_MESSWERTBLOCK_LESEN"
        << std::vector<Run>{ { "3;A;B", 1, "3;A;B" }, { "3;A;B", 0, "3;A;B" },
                             { "3;A;B", 0, "3;A;B" }, { "3;A;B", 3, "2;A;B" },
                             { "3;A;B", 0, "2;A;B" }, { "3;A;B", 0, "2;A;B" } };
    // Two users of one key alternating never reach read-only and warn only once.
    QTest::newRow("change while defining")
        << "STATUS_MESSWERTBLOCK_LESEN"
        << std::vector<Run>{ { "3;A", 1, "3;A" }, { "3;B", 2, "3;B" }, { "3;A", 0, "3;A" },
                             { "3;B", 0, "3;B" }, { "3;B", 0, "3;B" }, { "3;B", 0, "3;B" },
                             { "3;B", 3, "2;B" } };
    // A new argument after read-only starts over with event 1, and changing it again at once gives
    // event 2. The row above shows that a change restarts the count: 3;B comes back in run 4 and
    // turns read-only in run 7, after three defining runs.
    QTest::newRow("change after read-only")
        << "STATUS_BLOCK_LESEN"
        << std::vector<Run>{ { "3;JA;ID;X", 1, "3;JA;ID;X" }, { "3;JA;ID;X", 0, "3;JA;ID;X" },
                             { "3;JA;ID;X", 0, "3;JA;ID;X" }, { "3;JA;ID;X", 3, "3;NEIN;ID;X" },
                             { "3;JA;ID;Y", 1, "3;JA;ID;Y" }, { "3;JA;ID;Z", 2, "3;JA;ID;Z" } };
    // The state reaches read-only although the argument has no read-only form.
    QTest::newRow("no read-only form") << "STATUS_MESSWERTBLOCK_LESEN"
                                       << std::vector<Run>{ { "1;A", 1, "1;A" },
                                                            { "1;A", 0, "1;A" },
                                                            { "1;A", 0, "1;A" },
                                                            { "1;A", 3, "1;A" },
                                                            { "1;A", 0, "1;A" } };
}

void TestMWBlockArgument::stepsThroughDefiningAndReadOnly()
{
    QFETCH(QString, job);
    QFETCH(std::vector<Run>, runs);
    // One state serves the whole row. A fresh one for each run would start a new sequence every
    // time and never reach read-only.
    MWBlockState state;
    for (size_t i = 0; i < runs.size(); ++i) {
        const MWBlockStep step = nextMWBlockArgument(state, job.toStdString(), runs[i].argument);
        const QByteArray where = "run " + QByteArray::number(static_cast<int>(i + 1));
        QVERIFY2(step.event == runs[i].event, where + ": event " + QByteArray::number(step.event));
        QVERIFY2(step.argument == runs[i].sent, where + ": sent " + step.argument.c_str());
        // The state remembers the argument as queued, not as sent.
        QCOMPARE(state.argument, runs[i].argument);
        // The counter stops at 4: the first row has six runs with the same argument and still must
        // not go beyond it.
        QVERIFY(state.runs >= 1 && state.runs <= 4);
    }
}

void TestMWBlockArgument::readOnlyFormReplacesOnlyTheDefiningMarker_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("readOnly");
    QTest::newRow("messwert 3;") << "STATUS_MESSWERTBLOCK_LESEN"
                                 << "3;x"
                                 << "2;x";
    // The marker is just the leading 3 and its semicolon; nothing has to follow them.
    QTest::newRow("messwert 3; alone") << "STATUS_MESSWERTBLOCK_LESEN"
                                       << "3;"
                                       << "2;";
    // Without the semicolon there is no marker, so a bare 3 stays as it is.
    QTest::newRow("messwert 3 alone") << "STATUS_MESSWERTBLOCK_LESEN"
                                      << "3"
                                      << "3";
    // Here 3; does not stand at the start of the text, so it is not the marker.
    QTest::newRow("messwert 33;") << "STATUS_MESSWERTBLOCK_LESEN"
                                  << "33;x"
                                  << "33;x";
    // For this job the marker is JA after the first two characters: 00 + JA + xx becomes 00 + NEIN
    // + xx.
    QTest::newRow("block JA") << "STATUS_BLOCK_LESEN"
                              << "00JAxx"
                              << "00NEINxx";
    // JA stands in the right place, but five characters are too few; the row above has six.
    QTest::newRow("block five chars") << "STATUS_BLOCK_LESEN"
                                      << "00JAx"
                                      << "00JAx";
    QTest::newRow("block no JA") << "STATUS_BLOCK_LESEN"
                                 << "3;NEIN;ID"
                                 << "3;NEIN;ID";
    QTest::newRow("other job") << "STATUS_LESEN"
                               << "3;x"
                               << "3;x";
}

void TestMWBlockArgument::readOnlyFormReplacesOnlyTheDefiningMarker()
{
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(QString, readOnly);
    QCOMPARE(
        QString::fromStdString(readOnlyMWBlockArgument(job.toStdString(), argument.toStdString())),
        readOnly);
}

QTEST_GUILESS_MAIN(TestMWBlockArgument)
#include "tst_mwblockargument.moc"
