/*
 * Drives PLXConfigForm through its child widgets with mouse and keyboard and checks list, details
 * and configuration file against each other. Before each test, init() writes a definitions file
 * and a configuration file to a new work directory, and the form built afterwards shows them.
 * FormView turns the widgets' contents into short texts, while unitInFile() reads the
 * configuration back from disk through a separate manager. The last test also runs a source, to
 * show that a choice in the form reaches its results.
 */
#include "extsources/plxsensorconfigmanager.h"
#include "extsources/ui/plxconfigform.h"
#include "support/plxframes.h"
#include "support/plxsourcerig.h"
#include "support/tempworkdir.h"
#include "support/windowactivation.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

const QString kConfigFile = QStringLiteral("config/PLXSensorsConfig.xml");

const QByteArray kDefinitions = R"(<PLXSensors>
 <SensorDefinition><Name>Boost</Name><Address>4</Address>
  <Units><Unit name="PSI" num="0"/><Unit name="Bar" num="1"/></Units></SensorDefinition>
 <SensorDefinition><Name>RPM</Name><Address>6</Address>
  <Units><Unit name="rpm" num="0"/></Units></SensorDefinition>
</PLXSensors>
)";

// The rows appear in this order. The third has a unit number outside Boost's 0 and 1, and the
// fourth an address without a definition, which the form shows as "Sensor_9".
const QByteArray kConfig = R"(<SensorConfigs>
 <SensorConfig address="4" instance="0" unitNum="1"/>
 <SensorConfig address="6" instance="1" unitNum="0"/>
 <SensorConfig address="4" instance="1" unitNum="5"/>
 <SensorConfig address="9" instance="0" unitNum="0"/>
</SensorConfigs>
)";

// The form's widgets by their names.
struct FormView
{
    // findChild gives null for a name that does not exist. The first test checks complete(); the
    // helpers below use the pointers without checking.
    explicit FormView(PLXConfigForm& form)
        : list(form.findChild<QListView*>(QStringLiteral("listView")))
        , combo(form.findChild<QComboBox*>(QStringLiteral("comboBox")))
        , address(form.findChild<QLabel*>(QStringLiteral("lblSensorAddress")))
        , instance(form.findChild<QLabel*>(QStringLiteral("lblInstance")))
        , unitNum(form.findChild<QLabel*>(QStringLiteral("lblUnitNum")))
        , remove(form.findChild<QPushButton*>(QStringLiteral("btnDeleteConfig")))
    {
    }

    bool complete() const { return list && combo && address && instance && unitNum && remove; }
    QStringList rows() const
    {
        QStringList texts;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            texts << list->model()->index(r, 0).data().toString();
        return texts;
    }
    QStringList units() const
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString();
        // Joins shown text and stored unit number, as in "Bar=1", so a mismatch between the two is
        // noticed.
        return texts;
    }
    QString labels() const
    {
        return address->text() + QLatin1Char('/') + instance->text() + QLatin1Char('/')
            + unitNum->text();
    }
    void clickRow(int row)
    {
        const QModelIndex index = list->model()->index(row, 0);
        list->setCurrentIndex(index);
        // visualRect is in viewport coordinates, so the click has to go to the viewport and not to
        // the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    QListView* list;
    QComboBox* combo;
    QLabel* address;
    QLabel* instance;
    QLabel* unitNum;
    QPushButton* remove;
};

// A fresh manager reads the file, so the answer does not come from the form's memory. A missing
// entry gives -1, which differs from the valid unit 0.
int unitInFile(int address, int instance)
{
    PLXSensorConfigManager file;
    file.reload();
    const PLXSensorConf* conf = file.findConf(address, instance);
    return conf ? conf->unitNum : -1;
}

} // namespace

class TestPLXConfigForm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listShowsEverySensorWithItsConfiguration();
    void detailsFollowTheChosenRow();
    void unitChosenByKeyboardRewritesTheFileAndKeepsTheRow();
    void deleteConfigEmptiesTheListAndLeavesTheDetails();
    void unitChosenInTheFormReachesARunningSource();

private:
    // A pointer, so that init() and cleanup() can make and drop a directory around each test
    // instead of one for the whole class.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// Qt Test calls this before each test function; a failed check here keeps that test from running.
void TestPLXConfigForm::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_work->writeFile(QStringLiteral("config/PLXSensors.xml"), kDefinitions);
    m_work->writeFile(kConfigFile, kConfig);
}

void TestPLXConfigForm::cleanup()
{
    m_work.reset();
}

void TestPLXConfigForm::listShowsEverySensorWithItsConfiguration()
{
    PLXConfigForm form;
    FormView view(form);
    QVERIFY(view.complete());
    QCOMPARE(form.windowTitle(), QStringLiteral("PLX Config"));
    QCOMPARE(view.rows(), QStringList({ "Boost #0", "RPM #1", "Boost #1", "Sensor_9 #0" }));
    const auto* conf
        = view.list->model()->index(2, 0).data(Qt::UserRole + 1).value<PLXSensorConf*>();
    QVERIFY(conf);
    QCOMPARE(conf->address, 4);
    QCOMPARE(conf->instance, 1);
    // Nothing was clicked: a new form makes its first row current and fills in the details. That
    // row has unit 1, so the combo stands on "Bar".
    QCOMPARE(view.list->currentIndex().row(), 0);
    QCOMPARE(view.units(), QStringList({ "PSI=0", "Bar=1" }));
    QCOMPARE(view.combo->currentIndex(), 1);
    QCOMPARE(view.labels(), QStringLiteral("4/0/1"));
}

void TestPLXConfigForm::detailsFollowTheChosenRow()
{
    PLXConfigForm form;
    form.show();
    // The clicks below need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FormView view(form);
    view.clickRow(2);
    // A unit number beyond the definition's units: no current entry.
    QCOMPARE(view.units(), QStringList({ "PSI=0", "Bar=1" }));
    QCOMPARE(view.combo->currentIndex(), -1);
    QCOMPARE(view.labels(), QStringLiteral("4/1/5"));
    view.clickRow(3);
    // Without a definition there are no units to offer, yet the labels still show the numbers from
    // the configuration.
    QCOMPARE(view.units(), QStringList());
    QCOMPARE(view.labels(), QStringLiteral("9/0/0"));
    // Arrow keys move the row without a click.
    QTest::keyClick(view.list, Qt::Key_Up);
    QCOMPARE(view.list->currentIndex().row(), 2);
    QCOMPARE(view.labels(), QStringLiteral("4/1/5"));
}

void TestPLXConfigForm::unitChosenByKeyboardRewritesTheFileAndKeepsTheRow()
{
    PLXConfigForm form;
    // Keyboard focus, checked at the end, needs an active window and not just a visible one.
    QVERIFY(testsupport::showActive(form));
    FormView view(form);
    view.clickRow(1);
    view.clickRow(0);
    view.combo->setFocus();
    // Row 0 has unit 1, so Up moves the combo from "Bar" to "PSI" and should store unit 0.
    QTest::keyClick(view.combo, Qt::Key_Up);
    QCOMPARE(unitInFile(4, 0), 0);
    // The other sensor at address 4 keeps its unit 5, so the entry is picked by address and
    // instance together.
    QCOMPARE(unitInFile(4, 1), 5);
    QCOMPARE(view.list->currentIndex().row(), 0);
    QCOMPARE(view.combo->currentIndex(), 0);
    QCOMPARE(view.labels(), QStringLiteral("4/0/0"));
    QTRY_VERIFY(view.list->hasFocus());
    QCOMPARE(view.rows().size(), 4);
}

void TestPLXConfigForm::deleteConfigEmptiesTheListAndLeavesTheDetails()
{
    PLXConfigForm form;
    FormView view(form);
    QTest::mouseClick(view.remove, Qt::LeftButton);
    QVERIFY(!QFile::exists(kConfigFile));
    QCOMPARE(view.rows(), QStringList());
    // The details still show row 0 of the deleted configuration: address 4, instance 0, unit 1.
    QCOMPARE(view.labels(), QStringLiteral("4/0/1"));
    QCOMPARE(view.units(), QStringList({ "PSI=0", "Bar=1" }));
    // The combo still offers the last sensor's units, but no row is current: nothing happens.
    QTest::keyClick(view.combo, Qt::Key_Up);
    QVERIFY(!QFile::exists(kConfigFile));
    QCOMPARE(view.rows(), QStringList());
}

void TestPLXConfigForm::unitChosenInTheFormReachesARunningSource()
{
    // Replaces the file from init() with one entry on unit 0, so that choosing unit 1 later makes
    // a visible difference.
    m_work->writeFile(kConfigFile,
                      "<SensorConfigs>\n <SensorConfig address=\"4\" instance=\"0\" "
                      "unitNum=\"0\"/>\n</SensorConfigs>\n");
    testsupport::PlxSourceRig source;
    const QByteArray frame = testsupport::plxFrame({ { 4, 0, 23 } });
    // Has to succeed before the form is used: raw 23 gives about 1.012 in unit 0 and about 0.070
    // in unit 1.
    QTRY_COMPARE(source.sendAndReadFirstValue(frame), 23 / 22.73);

    PLXConfigForm form;
    FormView view(form);
    QTest::keyClick(view.combo, Qt::Key_Down);
    QCOMPARE(unitInFile(4, 0), 1);
    // The source picks up the rewritten file after a delay, so the frame is sent again until the
    // new unit shows.
    QTRY_COMPARE(source.sendAndReadFirstValue(frame), 23 / 329.47);
    QCOMPARE(source.ring().last().job->resultAt(0).unit, std::string("Bar"));
    QVERIFY(source.stop());
}

// Widgets need the QApplication that this macro creates; the guiless variant would not do.
QTEST_MAIN(TestPLXConfigForm)
#include "tst_plxconfigform.moc"
