#include "customjobs/tablejobhelpers.h"
#include "jobs/cjob.h"

#include <QTest>

class TestTableJobHelpers : public QObject
{
    Q_OBJECT
private slots:
    void namesTheArgumentTableColumnAndFixedParts_data();
    void namesTheArgumentTableColumnAndFixedParts();
    void findsResultAndDescriptionColumns_data();
    void findsResultAndDescriptionColumns();
    void namesResultsAndHexArguments();
};

void TestTableJobHelpers::namesTheArgumentTableColumnAndFixedParts_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("fixed");

    QTest::newRow("mw select listed diesel") << "D50M57A0"
                                             << "MW_SELECT_LESEN_NORM"
                                             << "0A1B"
                                             << "BETRIEBSWTAB"
                                             << "ADR" << 0;
    QTest::newRow("mw select other") << "D50M57E0"
                                     << "MW_SELECT_LESEN_NORM"
                                     << "0A1B"
                                     << "BETRIEBSWTAB"
                                     << "ADR_ALT" << 0;
    QTest::newRow("messwert 3") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "3;A"
                                << "MESSWERTETAB"
                                << "ID" << 1;
    QTest::newRow("messwert 1") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "1;A"
                                << "MESSWERTETAB"
                                << "ARG" << 1;
    QTest::newRow("messwert 5") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "5"
                                << "MESSWERTETAB"
                                << "LABEL" << 1;
    QTest::newRow("messwert 9") << "X"
                                << "STATUS_MESSWERTBLOCK_LESEN"
                                << "9;A"
                                << "MESSWERTETAB"
                                << "" << 1;
    QTest::newRow("messwert XY") << "X"
                                 << "STATUS_MESSWERTBLOCK_LESEN"
                                 << "XY;A"
                                 << "MESSWERTETAB"
                                 << "ARG" << 1;
    QTest::newRow("messwert empty") << "X"
                                    << "STATUS_MESSWERTBLOCK_LESEN"
                                    << ""
                                    << "MESSWERTETAB"
                                    << "" << 1;
    QTest::newRow("norm2") << "X"
                           << "MW_SELECT_LESEN_NORM2"
                           << "A B"
                           << "MESSWERTETAB"
                           << "LABEL" << 0;
    QTest::newRow("messwertblock") << "X"
                                   << "MESSWERTBLOCK_LESEN"
                                   << "A,B"
                                   << "MESSWERTETAB"
                                   << "ID" << 0;
    QTest::newRow("block n63") << "N63_TUE"
                               << "STATUS_BLOCK_LESEN"
                               << "0;JA;ID;A"
                               << "SG_FUNKTIONEN"
                               << "ID" << 3;
    QTest::newRow("block other") << "MSV70"
                                 << "STATUS_BLOCK_LESEN"
                                 << "3;JA;ID;A"
                                 << "SG_FUNKTIONEN"
                                 << "ID" << 3;
    QTest::newRow("status label") << "X"
                                  << "STATUS_LESEN"
                                  << " label ;A"
                                  << "SG_FUNKTIONEN"
                                  << "LABEL" << 1;
    QTest::newRow("status arg") << "X"
                                << "STATUS_LESEN"
                                << "ARG;A"
                                << "SG_FUNKTIONEN"
                                << "ARG" << 1;
    QTest::newRow("other job") << "X"
                               << "IDENT"
                               << ""
                               << ""
                               << "" << 0;
    QTest::newRow("case matters") << "X"
                                  << "status_lesen"
                                  << "ID;A"
                                  << ""
                                  << "" << 0;
}

void TestTableJobHelpers::namesTheArgumentTableColumnAndFixedParts()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, argument);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, fixed);
    QCOMPARE(TableJobHelpers::argumentTableFor(job), table);
    QCOMPARE(TableJobHelpers::argumentColumnFor(ecu, job, argument), column);
    CJob j(ecu.toStdString(), job.toStdString());
    j.argument = argument.toStdString();
    QCOMPARE(TableJobHelpers::argumentCount(j), fixed);
}

void TestTableJobHelpers::findsResultAndDescriptionColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<int>("name");
    QTest::addColumn<int>("description");

    const QStringList full{ "RESULTNAME", "NAME", "INFO", "BESCHREIBUNG", "LNAME" };
    QTest::newRow("betriebswtab") << "BETRIEBSWTAB" << full << 1 << 4;
    QTest::newRow("messwertetab") << "MESSWERTETAB" << full << 0 << 2;
    QTest::newRow("betriebswtab without LNAME")
        << "BETRIEBSWTAB" << QStringList{ "ADR", "NAME", "INFO" } << 1 << 2;
    QTest::newRow("other table") << "X" << QStringList{ "NAME", "BESCHREIBUNG", "LNAME" } << 0 << 1;
    QTest::newRow("none") << "X" << QStringList{ "A", "B" } << -1 << -1;
}

void TestTableJobHelpers::findsResultAndDescriptionColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, header);
    QFETCH(int, name);
    QFETCH(int, description);
    QCOMPARE(TableJobHelpers::resultNameColumn(table, header), name);
    QCOMPARE(TableJobHelpers::descriptionColumn(table, header), description);
}

void TestTableJobHelpers::namesResultsAndHexArguments()
{
    QCOMPARE(TableJobHelpers::resultNameFor(" MOTORTEMPERATUR "),
             QStringLiteral("STAT_MOTORTEMPERATUR_WERT"));
    QCOMPARE(TableJobHelpers::resultNameFor("STAT_X"), QStringLiteral("STAT_X"));
    QCOMPARE(TableJobHelpers::resultNameFor(" stat_x "), QStringLiteral("STAT_stat_x_WERT"));
    QCOMPARE(TableJobHelpers::resultNameFor("  "), QString());
    QVERIFY(TableJobHelpers::isMwSelectHexArgument("MW_SELECT_LESEN_NORM", "0x0A"));
    QVERIFY(!TableJobHelpers::isMwSelectHexArgument("MW_SELECT_LESEN_NORM", "0X0A"));
    QVERIFY(!TableJobHelpers::isMwSelectHexArgument("STATUS_LESEN", "0x0A"));
}

QTEST_GUILESS_MAIN(TestTableJobHelpers)
#include "tst_tablejobhelpers.moc"
