#include "support/tempworkdir.h"
#include "translation/ui/descriptioncolumn.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {
const QByteArray kDescriptions = R"json({"version": 1, "entries": {
  "Motordrehzahl aktuell": {"en": "Current engine speed", "backend": "manual"}
}})json";
} // namespace

class TestDescriptionColumn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fillsAnEnglishColumnFromTheCache_data();
    void fillsAnEnglishColumnFromTheCache();
    void negativeColumnsLeaveTheModelAlone_data();
    void negativeColumnsLeaveTheModelAlone();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<QWidget> m_owner;
    QStandardItemModel* m_model = nullptr;
    QTableView* m_view = nullptr;
};

void TestDescriptionColumn::initTestCase()
{
    // The process-wide cache reads its file from the current directory at first use.
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("translations/descriptions_de_en.json", kDescriptions).isEmpty());
}

void TestDescriptionColumn::init()
{
    m_owner = std::make_unique<QWidget>();
    m_model = new QStandardItemModel(0, 4, m_owner.get());
    m_model->setHorizontalHeaderLabels({ "ARG", "NAME", "INFO", "Long" });
    const QStringList germans{ " Motordrehzahl   aktuell", "Unbekannt", "" };
    for (const QString& german : germans) {
        QList<QStandardItem*> row;
        for (const QString& text : { QStringLiteral("a"), QStringLiteral("n"), german, german })
            row << new QStandardItem(text);
        m_model->appendRow(row);
    }
    m_view = new QTableView(m_owner.get());
    m_view->setModel(m_model);
}

void TestDescriptionColumn::fillsAnEnglishColumnFromTheCache_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("columns");
    QTest::newRow("appended") << 3 << 4 << 5;
    QTest::newRow("gap before it") << 2 << 6 << 7;
    QTest::newRow("over an existing column") << 3 << 1 << 4;
}

void TestDescriptionColumn::fillsAnEnglishColumnFromTheCache()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(int, columns);
    DescriptionColumn english(m_view, m_model, m_owner.get());
    english.setColumns(source, target);
    QCOMPARE(english.sourceColumn(), source);
    QCOMPARE(english.targetColumn(), target);
    QCOMPARE(m_model->columnCount(), columns);
    QCOMPARE(m_model->headerData(target, Qt::Horizontal).toString(), QStringLiteral("English"));
    QCOMPARE(m_model->index(0, target).data().toString(), QStringLiteral("Current engine speed"));
    QCOMPARE(m_model->index(1, target).data().toString(), QString());
    QCOMPARE(m_model->index(2, target).data().toString(), QString());
    QCOMPARE(m_model->index(0, source).data().toString(),
             QStringLiteral(" Motordrehzahl   aktuell"));
}

void TestDescriptionColumn::negativeColumnsLeaveTheModelAlone_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::newRow("both off") << -1 << -1;
    QTest::newRow("target off") << 3 << -1;
    QTest::newRow("source off") << -1 << 4;
}

void TestDescriptionColumn::negativeColumnsLeaveTheModelAlone()
{
    QFETCH(int, source);
    QFETCH(int, target);
    DescriptionColumn english(m_view, m_model, m_owner.get());
    english.setColumns(source, target);
    QCOMPARE(english.targetColumn(), target);
    QCOMPARE(m_model->columnCount(), 4);
    QCOMPARE(m_model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Long"));
    QCOMPARE(m_model->index(0, 3).data().toString(), QStringLiteral(" Motordrehzahl   aktuell"));
}

QTEST_MAIN(TestDescriptionColumn)
#include "tst_descriptioncolumn.moc"
