/*
 * Drives InnovateConfigForm as a user would, with clicks and keys, and checks its widgets and the
 * saved XML. init() writes two definition files and an input file into a fresh work directory, so
 * forms are built after that. FormView finds the widgets by object name, and inputInFile() reads
 * the result back from disk through a separate configuration. A choice for a current or hovered
 * row saves the input, emits inputConfigChanged and reloads the list, so items and indexes from
 * before it are out of date.
 */
#include "extsources/innovatemtsextconfig.h"
#include "extsources/ui/innovateconfigform.h"
#include "support/filesizelimit.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "support/windowactivation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::readBytes;

namespace {

// Relative, so it names the file in the work directory that init() sets up, for the form and for
// readBytes() alike.
const QString kInputConfigs = QStringLiteral("config/InputConfigs.xml");

// BARE lists no functions for its channel.
const QByteArray kDeviceDefs = R"(<DeviceDefs>
 <dev type="LC-1">
  <ch defaultFunc="LAMBDA"><function name="LAMBDA"/><function name="O2"/></ch>
  <ch defaultFunc="OIL_P"><function name="OIL_P"/><function name="OIL_T"/><function name="MAP"/></ch>
 </dev>
 <dev type="BARE"><ch defaultFunc="EGT"/></dev>
</DeviceDefs>
)";

// The num of a unit leads to a group of units, not to one: 2 and 9 both offer bar, PSI, kPa and
// inHG, and 0 offers degC and degF. AFR has no num, EGT an empty one, and BLANK neither num nor
// text, which are the cases without a group.
const QByteArray kSensorDefs = R"(<SensorDefs>
 <Configuration><n>LAMBDA</n><u>AFR</u><lo>7.35</lo><hi>22.39</hi></Configuration>
 <Configuration><n>O2</n><u num="12">%</u><lo>0</lo><hi>25</hi></Configuration>
 <Configuration><n>OIL_P</n><u num="2">bar</u><lo>0</lo><hi>10</hi></Configuration>
 <Configuration><n>OIL_T</n><u num="0">degC</u><lo>-40</lo><hi>150</hi></Configuration>
 <Configuration><n>MAP</n><u num="9">kPa</u><lo>0</lo><hi>300</hi></Configuration>
 <Configuration><n>EGT</n><u num="">degC</u><lo>0</lo><hi>1100</hi></Configuration>
 <Configuration><n>BLANK</n><u/><lo>0</lo><hi>5</hi></Configuration>
</SensorDefs>
)";

// Devices out of order, and NODEF's inputs not numbered from 1.
const QByteArray kInputs
    = "<InputConfigs>\n"
      " <InputConfig SensorPrefix=\"ZED\" devType=\"LC-1\">\n"
      "  <input>\n   <number>1</number>\n"
      "   <config unitNum=\"3\">OIL_P</config>\n  </input>\n"
      " </InputConfig>\n"
      " <InputConfig SensorPrefix=\"LC-1\" devType=\"LC-1\">\n"
      "  <input>\n   <number>1</number>\n   <config>LAMBDA</config>\n  </input>\n"
      "  <input>\n   <number>2</number>\n"
      "   <config unitNum=\"9\">OIL_P</config>\n  </input>\n"
      " </InputConfig>\n"
      " <InputConfig SensorPrefix=\"NODEF\" devType=\"UNKNOWN\">\n"
      "  <input>\n   <number>5</number>\n   <config>BLANK</config>\n  </input>\n"
      "  <input>\n   <number>3</number>\n   <config>EGT</config>\n  </input>\n"
      " </InputConfig>\n"
      " <InputConfig SensorPrefix=\"BARE\" devType=\"BARE\">\n"
      "  <input>\n   <number>1</number>\n   <config>EGT</config>\n  </input>\n"
      " </InputConfig>\n"
      "</InputConfigs>\n";

// Rows in the order the list shows them, sorted by prefix and then by input number, so Bare1 is 0
// and Zed1 is 5. Change it together with kInputs.
enum Row { Bare1, Lc1Lambda, Lc1OilP, Nodef3, Nodef5, Zed1 };

QStringList texts(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The form's widgets by their names.
struct FormView
{
    // findChild() returns null for a missing or renamed widget, which complete() checks for. The
    // widgets belong to the form, so a view must not be used after it is gone.
    explicit FormView(InnovateConfigForm& form)
        : list(form.findChild<QListView*>(QStringLiteral("listView")))
        , unit(form.findChild<QComboBox*>(QStringLiteral("cmbUnit")))
        , inputType(form.findChild<QComboBox*>(QStringLiteral("cmbInputType")))
        , min(form.findChild<QLabel*>(QStringLiteral("lblMinVal")))
        , max(form.findChild<QLabel*>(QStringLiteral("lblMaxVal")))
        , remove(form.findChild<QPushButton*>(QStringLiteral("btnDeleteConfig")))
    {
    }

    bool complete() const { return list && unit && inputType && min && max && remove; }
    QStringList rows() const
    {
        QStringList items;
        for (int r = 0; r < list->model()->rowCount(); ++r)
            items << list->model()->index(r, 0).data().toString();
        return items;
    }
    // The pointer comes out of the model under a custom role. Fetch it anew after a change,
    // because a reload makes new items.
    const InputConfigItem* item(int row) const
    {
        return list->model()->index(row, 0).data(Qt::UserRole + 1).value<InputConfigItem*>();
    }
    int currentRow() const { return list->currentIndex().row(); }
    void clickRow(int row)
    {
        const QModelIndex index = list->model()->index(row, 0);
        // Made current first so that the view can scroll to the row before its rectangle is taken.
        // visualRect() is in viewport coordinates, which is why the click goes to the viewport.
        list->setCurrentIndex(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    // Opens the popup from the keyboard and takes the entry with Return, which activates it
    // even when it is the current one.
    static bool choose(QComboBox* combo, const QString& text)
    {
        // An entry that is not offered gives -1, and the caller then fails on false instead of
        // choosing something else.
        const int index = combo->findText(text);
        if (index < 0)
            return false;
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_F4);
        QAbstractItemView* popup = combo->view();
        // Without keyboard focus in an active window the key may not open the popup; false reports
        // that here.
        if (!popup->isVisible())
            return false;
        popup->setCurrentIndex(popup->model()->index(index, 0));
        QTest::keyClick(popup, Qt::Key_Return);
        return true;
    }

    QListView* list;
    QComboBox* unit;
    QComboBox* inputType;
    QLabel* min;
    QLabel* max;
    QPushButton* remove;
};

// Keyboard focus needs an active window.
bool showActive(QWidget& form)
{
    return testsupport::showActive(form);
}

// What the configuration file says of one input, read back through a configuration of its own.
QString inputInFile(const QString& prefix, int number)
{
    // A new object loads from disk, so a change that reached just the shared instance in memory
    // would not show.
    InnovateMTSExtConfig file;
    file.load();
    const DeviceInputConfig* device = file.inputConfig(prefix);
    // contains() comes first because value() would return a default-built entry for a number that
    // is not there.
    if (!device || !device->inputs.contains(number))
        return QStringLiteral("missing");
    const SensorFunction& input = device->inputs.value(number);
    // For example OIL_P/9, the function name and the unit number, or LAMBDA/-999 when the file
    // gives no unitNum.
    return input.name + QLatin1Char('/') + QString::number(input.unitNum);
}

} // namespace

class TestInnovateConfigForm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listShowsEveryInputSortedByDevice();
    void detailsOfferTheFunctionsAndUnitsOfTheRow_data();
    void detailsOfferTheFunctionsAndUnitsOfTheRow();
    void choosingAUnitWritesItsNumberAndKeepsTheRow_data();
    void choosingAUnitWritesItsNumberAndKeepsTheRow();
    void changingTheInputTypeKeepsTheUnitNumber_data();
    void changingTheInputTypeKeepsTheUnitNumber();
    void choicesApplyToTheHoveredRowTheyShow();
    void deleteConfigKeepsTheFileAndLeavesNoRowCurrent();
    void aChangeThatCannotBeSavedIsShown();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// Runs before each test function and writes the three files again, so no test sees what another
// has saved.
void TestInnovateConfigForm::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_work->writeFile(QStringLiteral("config/DeviceDefs.xml"), kDeviceDefs);
    m_work->writeFile(QStringLiteral("config/SensorDefs.xml"), kSensorDefs);
    m_work->writeFile(kInputConfigs, kInputs);
}

void TestInnovateConfigForm::cleanup()
{
    // Qt Test calls cleanup() after a failed test too, so the directory is released before the
    // next init().
    m_work.reset();
}

void TestInnovateConfigForm::listShowsEveryInputSortedByDevice()
{
    InnovateConfigForm form;
    FormView view(form);
    QVERIFY(view.complete());
    QCOMPARE(form.windowTitle(), QStringLiteral("Innovate Config"));
    QCOMPARE(form.objectName(), QStringLiteral("InnovateConfigForm"));
    QCOMPARE(view.rows(),
             QStringList({ "BARE_1 (EGT)", "LC-1_1 (LAMBDA)", "LC-1_2 (OIL_P)", "NODEF_3 (EGT)",
                           "NODEF_5 (BLANK)", "ZED_1 (OIL_P)" }));
    const InputConfigItem* item = view.item(Lc1OilP);
    QVERIFY(item);
    QCOMPARE(item->sensorPrefix, QStringLiteral("LC-1"));
    QCOMPARE(item->devType, QStringLiteral("LC-1"));
    QCOMPARE(item->inputNumber, 2);
    QCOMPARE(item->inputType, QStringLiteral("OIL_P"));
    QCOMPARE(item->unitNum, 9);
    QCOMPARE(view.item(Lc1Lambda)->unitNum, -999);
    // The item pointer travels through QVariant, and its type must be known to the meta-type
    // system under this very name.
    QCOMPARE(QMetaType::fromName("InputConfigItem*"), QMetaType::fromType<InputConfigItem*>());
    QCOMPARE(view.currentRow(), 0);
    // The first row is shown without a click. BARE lists no functions, so the input's own type is
    // the sole entry.
    QCOMPARE(texts(view.inputType), QStringList{ "EGT" });

    // Arrow keys on the list show the row they reach.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(view.list, Qt::Key_Down);
    QCOMPARE(view.currentRow(), 1);
    QCOMPARE(texts(view.inputType), QStringList({ "LAMBDA", "O2" }));
}

void TestInnovateConfigForm::detailsOfferTheFunctionsAndUnitsOfTheRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("undefinedDevice");
    // A definition without unit number offers its own unit text, or nothing when it has none.
    QTest::newRow("AFR") << int(Lc1Lambda) << QStringList{ "LAMBDA", "O2" } << "LAMBDA"
                         << QStringList{ "AFR" } << "AFR" << false;
    QTest::newRow("pressure, kPa chosen")
        << int(Lc1OilP) << QStringList{ "OIL_P", "OIL_T", "MAP" } << "OIL_P"
        << QStringList{ "bar", "PSI", "kPa", "inHG" } << "kPa" << false;
    // ZED input 1 is OIL_P, but channel 1 of an LC-1 offers LAMBDA and O2. Nothing matches, so the
    // type combo shows an empty text, while the units still follow OIL_P and its number 3 gives
    // PSI.
    QTest::newRow("pressure, PSI chosen")
        << int(Zed1) << QStringList{ "LAMBDA", "O2" } << ""
        << QStringList{ "bar", "PSI", "kPa", "inHG" } << "PSI" << false;
    QTest::newRow("no definition of the channel's functions")
        << int(Bare1) << QStringList{ "EGT" } << "EGT" << QStringList{ "degC" } << "degC" << false;
    // No dev entry has the type UNKNOWN. The form falls back to the input's own type, as it does
    // for BARE, but here it logs a warning as well.
    QTest::newRow("undefined device type")
        << int(Nodef3) << QStringList{ "EGT" } << "EGT" << QStringList{ "degC" } << "degC" << true;
    QTest::newRow("empty unit text")
        << int(Nodef5) << QStringList{ "BLANK" } << "BLANK" << QStringList() << "" << true;
}

void TestInnovateConfigForm::detailsOfferTheFunctionsAndUnitsOfTheRow()
{
    QFETCH(int, row);
    QFETCH(QStringList, types);
    QFETCH(QString, type);
    QFETCH(QStringList, units);
    QFETCH(QString, unit);
    QFETCH(bool, undefinedDevice);
    InnovateConfigForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    FormView view(form);
    // Started after the form is up, so it holds what the click causes and not what loading logged.
    testsupport::LogCollector log(QStringLiteral("innovate"), log4cplus::WARN_LOG_LEVEL);
    view.clickRow(row);
    QCOMPARE(texts(view.inputType), types);
    QCOMPARE(view.inputType->currentText(), type);
    QCOMPARE(texts(view.unit), units);
    QCOMPARE(view.unit->currentText(), unit);
    QCOMPARE(log.contains(QStringLiteral("DEF IS NULL !!")), undefinedDevice);
    QCOMPARE(view.min->text(), QString());
    QCOMPARE(view.max->text(), QString());
    // A function without a definition offers no unit.
    form.fillUnitsCombo(QStringLiteral("NOPE"));
    QCOMPARE(view.unit->count(), 0);
}

void TestInnovateConfigForm::choosingAUnitWritesItsNumberAndKeepsTheRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("inFile");
    // AFR has no unit number: -1 is written.
    QTest::newRow("AFR") << int(Lc1Lambda) << 1 << "AFR"
                         << "LAMBDA/-1";
    // The file stores the numbers of this group as bar 2, PSI 3, inHG 4 and kPa 9.
    QTest::newRow("bar") << int(Lc1OilP) << 2 << "bar"
                         << "OIL_P/2";
    QTest::newRow("inHG") << int(Lc1OilP) << 2 << "inHG"
                          << "OIL_P/4";
}

void TestInnovateConfigForm::choosingAUnitWritesItsNumberAndKeepsTheRow()
{
    QFETCH(int, row);
    QFETCH(int, input);
    QFETCH(QString, unit);
    QFETCH(QString, inFile);
    InnovateConfigForm form;
    QVERIFY(showActive(form));
    FormView view(form);
    QSignalSpy changed(InnovateMTSExtConfig::instance(), &InnovateMTSExtConfig::inputConfigChanged);
    view.clickRow(row);
    QVERIFY(FormView::choose(view.unit, unit));
    QCOMPARE(inputInFile(QStringLiteral("LC-1"), input), inFile);
    QCOMPARE(changed.count(), 1);
    // Reloaded: new items, the same row current, the combos as they were, the list focused.
    QCOMPARE(view.rows().size(), 6);
    QCOMPARE(view.currentRow(), row);
    QCOMPARE(view.unit->currentText(), unit);
    QTRY_VERIFY(view.list->hasFocus());
    // ZED keeps its 3: the write must touch just the chosen input, even though both devices are of
    // type LC-1.
    QCOMPARE(inputInFile(QStringLiteral("ZED"), 1), QStringLiteral("OIL_P/3"));
}

void TestInnovateConfigForm::changingTheInputTypeKeepsTheUnitNumber_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("unit");
    QTest::newRow("same group: the old unit stays chosen")
        << "MAP" << QStringList{ "bar", "PSI", "kPa", "inHG" } << "kPa";
    // 9 is not among the temperature units, so the combo shows its first entry, but the file still
    // gets OIL_T/9.
    QTest::newRow("other group: the first unit shows")
        << "OIL_T" << QStringList{ "degC", "degF" } << "degC";
}

void TestInnovateConfigForm::changingTheInputTypeKeepsTheUnitNumber()
{
    QFETCH(QString, type);
    QFETCH(QStringList, units);
    QFETCH(QString, unit);
    InnovateConfigForm form;
    QVERIFY(showActive(form));
    FormView view(form);
    view.clickRow(Lc1OilP);
    QVERIFY(FormView::choose(view.inputType, type));
    QCOMPARE(inputInFile(QStringLiteral("LC-1"), 2), type + QStringLiteral("/9"));
    QCOMPARE(inputInFile(QStringLiteral("LC-1"), 1), QStringLiteral("LAMBDA/-999"));
    QCOMPARE(view.rows().at(Lc1OilP), QStringLiteral("LC-1_2 (%1)").arg(type));
    QCOMPARE(view.currentRow(), int(Lc1OilP));
    QCOMPARE(view.inputType->currentText(), type);
    QCOMPARE(texts(view.unit), units);
    QCOMPARE(view.unit->currentText(), unit);
    // The focus may return to the list some time after the choice, so this waits for it.
    QTRY_VERIFY(view.list->hasFocus());
}

// The hover makes LC-1_2 the shown row while BARE_1 is still current, so the two differ at the
// moment of the choice. The change has to land in the shown input: input 2 of LC-1 becomes MAP/9,
// input 1 of BARE stays EGT/-999, and the shown row ends up current.
void TestInnovateConfigForm::choicesApplyToTheHoveredRowTheyShow()
{
    // Hovering shows a row without making it current, and a type chosen from its list went to
    // the current row instead.
    InnovateConfigForm form;
    QVERIFY(showActive(form));
    FormView view(form);
    QCOMPARE(view.currentRow(), int(Bare1));
    QSignalSpy entered(view.list, &QAbstractItemView::entered);
    const QRect hovered = view.list->visualRect(view.list->model()->index(Lc1OilP, 0));
    // Sent to the view itself: a warped pointer can land on another test's window on the shared
    // X server.
    QMouseEvent move(QEvent::MouseMove, QPointF(hovered.center()),
                     view.list->viewport()->mapToGlobal(QPointF(hovered.center())), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.list->viewport(), &move);
    QTRY_COMPARE(entered.count(), 1);
    QCOMPARE(texts(view.inputType), QStringList({ "OIL_P", "OIL_T", "MAP" }));
    QVERIFY(FormView::choose(view.inputType, QStringLiteral("MAP")));
    QCOMPARE(inputInFile(QStringLiteral("LC-1"), 2), QStringLiteral("MAP/9"));
    QCOMPARE(inputInFile(QStringLiteral("BARE"), 1), QStringLiteral("EGT/-999"));
    QCOMPARE(view.currentRow(), int(Lc1OilP));
}

void TestInnovateConfigForm::deleteConfigKeepsTheFileAndLeavesNoRowCurrent()
{
    InnovateConfigForm form;
    QVERIFY(showActive(form));
    FormView view(form);
    view.clickRow(Lc1Lambda);
    const QStringList rows = view.rows();
    QSignalSpy changed(InnovateMTSExtConfig::instance(), &InnovateMTSExtConfig::inputConfigChanged);
    QTest::mouseClick(view.remove, Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(readBytes(kInputConfigs), kInputs);
    QCOMPARE(view.rows(), rows);
    QVERIFY(!view.list->currentIndex().isValid());
    // The combos still show the last row's choices; a type chosen there goes nowhere.
    QCOMPARE(texts(view.inputType), QStringList({ "LAMBDA", "O2" }));
    QVERIFY(FormView::choose(view.inputType, QStringLiteral("O2")));
    QCOMPARE(readBytes(kInputConfigs), kInputs);
    // Still 1: with no valid current index the choice is neither saved nor announced.
    QCOMPARE(changed.count(), 1);
}

void TestInnovateConfigForm::aChangeThatCannotBeSavedIsShown()
{
    InnovateConfigForm form;
    QVERIFY(showActive(form));
    FormView view(form);
    view.clickRow(Lc1OilP);
    // Must exist before the change: a modal box blocks in an event loop of its own, so something
    // has to answer it from within.
    testsupport::ModalAnswerer answerer;
    {
        // Half the size of the present file is too small for a new one with the same inputs, so
        // saving runs into the limit. The braces lift it again before the checks.
        testsupport::FileSizeLimit limit(kInputs.size() / 2);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        // choose() tells that the entry was taken, not that it was saved, so it succeeds here too.
        QVERIFY(FormView::choose(view.unit, QStringLiteral("bar")));
    }
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().warning);
    QVERIFY2(answerer.summary().contains(QStringLiteral("config/InputConfigs.xml")),
             qPrintable(answerer.summary()));
    // A failed save has to leave the old file whole, not cut off at the limit.
    QCOMPARE(readBytes(kInputConfigs), kInputs);
    QCOMPARE(view.rows().size(), 6);
}

// Widgets need a QApplication, which the GUI-less main does not create. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestInnovateConfigForm)
#include "tst_innovateconfigform.moc"
