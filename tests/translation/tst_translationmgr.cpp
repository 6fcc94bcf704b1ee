#include "plots/cjobresultpair.h"
#include "support/jobtextcatalogue.h"
#include "support/tempworkdir.h"
#include "translation/translationmgr.h"

#include <QTest>

#include <memory>

using testsupport::TempWorkDir;

namespace {

const QByteArray kCatalogue
    = testsupport::catalogueSource("RES_L",
                                   { { "STAT_DREHZAHL_WERT", "Engine speed" },
                                     { "STAT_LEER_WERT", "-" },
                                     { "STAT_BLANK_WERT", "   " } });

} // namespace

class TestTranslationMgr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void translateResultPicksTheFirstUsableText_data();
    void translateResultPicksTheFirstUsableText();

private:
    std::unique_ptr<TempWorkDir> m_work;
    std::unique_ptr<TranslationMgr> m_mgr;
};

void TestTranslationMgr::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("kovra.ini", {}).isEmpty());
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, kCatalogue, &error), qPrintable(error));
    m_mgr = std::make_unique<TranslationMgr>();
    QVERIFY(m_mgr->isLoaded());
}

void TestTranslationMgr::translateResultPicksTheFirstUsableText_data()
{
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<QString>("resultDisplay");
    QTest::addColumn<QString>("pairDisplay");
    QTest::addColumn<QString>("expected");
    // The lookup is by the upper-cased name, and the translation wins over any older text.
    QTest::newRow("translated, lower case") << "stat_drehzahl_wert"
                                            << "Drehzahl"
                                            << "old"
                                            << "Engine speed";
    QTest::newRow("dash falls back to the result's text") << "STAT_LEER_WERT"
                                                          << "Leer"
                                                          << "old"
                                                          << "Leer";
    QTest::newRow("blank falls back to the result's text") << "STAT_BLANK_WERT"
                                                           << "Blank"
                                                           << ""
                                                           << "Blank";
    QTest::newRow("unknown without texts takes the name") << "STAT_X"
                                                          << ""
                                                          << "old"
                                                          << "STAT_X";
}

void TestTranslationMgr::translateResultPicksTheFirstUsableText()
{
    QFETCH(QString, resultName);
    QFETCH(QString, resultDisplay);
    QFETCH(QString, pairDisplay);
    QFETCH(QString, expected);
    CJobResultPair pair;
    pair.resultName = resultName.toStdString();
    pair.displayName = pairDisplay.toStdString();
    pair.result.displayName = resultDisplay.toStdString();
    m_mgr->translateResult(pair);
    QCOMPARE(QString::fromStdString(pair.displayName), expected);
    QCOMPARE(QString::fromStdString(pair.resultName), resultName);
}

QTEST_MAIN(TestTranslationMgr)
#include "tst_translationmgr.moc"
