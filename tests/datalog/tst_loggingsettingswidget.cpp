/*
 * Drives the logging settings page through its real controls and checks that edits reach the
 * page's settings record, raise settingsChanged once, and pass to and from the ini file. Controls
 * are looked up by object name, so renaming one on the form breaks the lookup here. The page reads
 * the ini file while it is constructed, so a test that needs stored values writes them first with
 * store(). Each test builds its own page, and the ini file is cleared before each one, so neither
 * control state nor stored values carry over.
 */
#include "datalog/loggingsettingskeys.h"
#include "datalog/ui/loggingsettingswidget.h"
#include "shell/appsettings.h"
#include "support/modalanswerer.h"
#include "support/temphome.h"
#include "support/tempworkdir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The record field a control edits, by the field's name.
QVariant fieldOf(const LoggingSettings& s, const QString& field)
{
    // An unknown name falls through to an invalid QVariant, which matches no expected value, so a
    // misspelt field in a data row fails the test.
    if (field == "commaAsDecimalSeparator")
        return s.commaAsDecimalSeparator;
    if (field == "fillAllColumns")
        return s.fillAllColumns;
    if (field == "enableMarkers")
        return s.enableMarkers;
    if (field == "colUnits")
        return s.colUnits;
    if (field == "startImmediately")
        return s.startImmediately;
    if (field == "timeformat")
        return s.timeformat;
    if (field == "CSVSeparator")
        return s.CSVSeparator;
    if (field == "resultFormat")
        return s.resultFormat;
    if (field == "logfileprefix")
        return s.logfileprefix;
    if (field == "logfilepath")
        return s.logfilepath;
    return {};
}

// On the indicator: a wide box does not take clicks right of its text.
void clickBox(QCheckBox* box)
{
    // Eight pixels from the left edge at half height: a box 20 pixels high is clicked at (8, 10).
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

QString iniKey(const char* name)
{
    return QLatin1String(LoggingSettingsKeys::kGroup) + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

class TestLoggingSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void pageShowsTheForm();
    void eachChangeEmitsOnceWithTheNewValue_data();
    void eachChangeEmitsOnceWithTheNewValue();
    void settingTheRecordEmitsNothing();
    void prefixEntriesComeFromTheStoredText_data();
    void prefixEntriesComeFromTheStoredText();
    void folderChooser_data();
    void folderChooser();
    void hiddenPaneKeepsItsStoredIndex();

private:
    void store(const char* key, const QVariant& value);

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    QString m_ini;
};

void TestLoggingSettingsWidget::initTestCase()
{
    // The home must be redirected before a page is built, since the default log path is derived
    // from it.
    m_home = std::make_unique<testsupport::TempHome>();
    QVERIFY(m_home->isValid());
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_ini = AppSettings::instance()->filePath();
}

void TestLoggingSettingsWidget::init()
{
    // The temporary QSettings object is destroyed at the end of the statement, which writes the
    // change out before the test builds its page.
    QSettings(m_ini, QSettings::IniFormat).clear();
}

void TestLoggingSettingsWidget::store(const char* key, const QVariant& value)
{
    // Takes effect in a page only if called before the page is constructed or before its
    // loadSettings().
    QSettings(m_ini, QSettings::IniFormat).setValue(iniKey(key), value);
}

void TestLoggingSettingsWidget::pageShowsTheForm()
{
    LoggingSettingsWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("LoggingSettingsWidget"));
    auto* tabs = page.findChild<QTabWidget*>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Logger"));
    auto* immediate = page.findChild<QCheckBox*>("chkImmediateStart");
    QCOMPARE(immediate->toolTip(),
             QStringLiteral("If checked logging will start immediately when car is connected \n"
                            "i.e. the result value from job does not contain error"));
    // Returns the item texts and adds a marker after an item whose data is not its own index. The
    // marker makes the list comparison fail: data 2 on the second item would give "Time in
    // seconds", "(bad data)". The index has to match because it is the number kept in the record.
    const auto entries = [&](const char* name) {
        auto* combo = page.findChild<QComboBox*>(name);
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
            if (combo->itemData(i).toInt() != i)
                texts << QStringLiteral("(bad data)");
        }
        return texts;
    };
    QCOMPARE(entries("cmdTimeFormat"),
             (QStringList{ "Milliseconds", "Time in seconds", "Current time",
                           "System time milliseconds" }));
    // The order must follow the separator numbers of the record: 0 semi-colon, 1 comma, 2 tab.
    QCOMPARE(entries("cmbCSVSep"), (QStringList{ "Semi-colon", "Comma", "Tab" }));
    QCOMPARE(entries("cmdParamDisplay"), (QStringList{ "Original", "Translated", "Result name" }));
    QCOMPARE(page.findChild<QPushButton*>("pushButton_2")->text(), QStringLiteral("DIR"));
    // The record's defaults are shown.
    QVERIFY(page.findChild<QCheckBox*>("chkFillCols")->isChecked());
    QCOMPARE(page.findChild<QComboBox*>("cmdTimeFormat")->currentIndex(), 1);
    QCOMPARE(page.findChild<QLineEdit*>("txtLogFIle")->text(), LoggingSettings::defaultLogPath());
}

void TestLoggingSettingsWidget::eachChangeEmitsOnceWithTheNewValue_data()
{
    // Each expected value is what a single user action makes of a fresh page's default. The rows
    // are built after initTestCase(), so defaultLogPath() already points into the temporary home.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value"); // the field's value after the change

    QTest::newRow("comma") << "chkComma"
                           << "commaAsDecimalSeparator" << QVariant(true);
    QTest::newRow("fill") << "chkFillCols"
                          << "fillAllColumns" << QVariant(false);
    QTest::newRow("marker") << "chkMarker"
                            << "enableMarkers" << QVariant(true);
    QTest::newRow("units") << "chkColUnit"
                           << "colUnits" << QVariant(true);
    QTest::newRow("immediate") << "chkImmediateStart"
                               << "startImmediately" << QVariant(true);
    // The list starts at index 1, so one press of the down key gives 2. The separator row works
    // the same way.
    QTest::newRow("time format") << "cmdTimeFormat"
                                 << "timeformat" << QVariant(2);
    QTest::newRow("separator") << "cmbCSVSep"
                               << "CSVSeparator" << QVariant(2);
    QTest::newRow("column text") << "cmdParamDisplay"
                                 << "resultFormat" << QVariant(1);
    QTest::newRow("prefix") << "cmbPrefix"
                            << "logfileprefix" << QVariant("x");
    // The extended path names no folder that the test has created; the record is expected to take
    // the text as typed.
    QTest::newRow("path") << "txtLogFIle"
                          << "logfilepath" << QVariant(LoggingSettings::defaultLogPath() + "x");
}

void TestLoggingSettingsWidget::eachChangeEmitsOnceWithTheNewValue()
{
    QFETCH(QString, control);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    LoggingSettingsWidget page;
    // The window has to be on screen for the simulated input, and the combo box branch below
    // relies on isVisible() to recognise the hidden pane.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QList<QVariant> seen;
    // The field is read inside the slot, so the record must already hold the new value when the
    // signal is sent.
    connect(&page, &LoggingSettingsWidget::settingsChanged, this,
            [&] { seen << fieldOf(page.settings, field); });

    QWidget* widget = page.findChild<QWidget*>(control);
    QVERIFY(widget);
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        clickBox(box);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setFocus();
        // Puts the cursor at the end with nothing selected, so the typed character is appended and
        // does not replace the text.
        line->end(false);
        QTest::keyClicks(line, "x");
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // An editable box takes typed text through its inner line edit, while a fixed list moves
        // one entry with the down key.
        if (combo->isEditable())
            QTest::keyClicks(combo->lineEdit(), "x");
        else if (combo->isVisible())
            QTest::keyClick(combo, Qt::Key_Down);
        else
            combo->setCurrentIndex(1); // the hidden pane: no user reaches it
    }
    // One comparison covers both count and value: no signal leaves the list empty, and a second
    // signal adds a second entry.
    QCOMPARE(seen, QList<QVariant>{ value });
}

void TestLoggingSettingsWidget::settingTheRecordEmitsNothing()
{
    store(LoggingSettingsKeys::kTimeFormat, 3);
    store(LoggingSettingsKeys::kCommaAsDecimalSeparator, true);
    LoggingSettingsWidget page;
    // The spy is attached after construction, so it counts only what setSettings() and
    // loadSettings() cause.
    QSignalSpy changed(&page, &LoggingSettingsWidget::settingsChanged);
    LoggingSettings other;
    // These values differ from what the page shows, for instance time format 0 against the stored
    // 3. The controls therefore really change, and their change handlers must not pass that on as
    // a user edit.
    other.timeformat = 0;
    other.CSVSeparator = 2;
    other.enableMarkers = true;
    other.logfilepath = m_work->path();
    other.logfileprefix = QStringLiteral("p");
    page.setSettings(other);
    QCOMPARE(page.findChild<QComboBox*>("cmbCSVSep")->currentIndex(), 2);
    QVERIFY(page.findChild<QCheckBox*>("chkMarker")->isChecked());
    QCOMPARE(page.findChild<QLineEdit*>("txtLogFIle")->text(), m_work->path());
    // setSettings() does not touch the ini file, so loading again brings back the stored 3 in
    // place of 0.
    page.loadSettings();
    QCOMPARE(page.settings.timeformat, 3);
    QVERIFY(page.findChild<QCheckBox*>("chkComma")->isChecked());
    QCOMPARE(changed.count(), 0);
}

void TestLoggingSettingsWidget::prefixEntriesComeFromTheStoredText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("two names") << "a,b" << QStringList{ "a", "b" };
    QTest::newRow("empty") << "" << QStringList{};
    // The stored text is split at commas and empty parts are dropped, which leaves only "a" from
    // ",a,,".
    QTest::newRow("empty parts") << ",a,," << QStringList{ "a" };
}

void TestLoggingSettingsWidget::prefixEntriesComeFromTheStoredText()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, entries);
    store(LoggingSettingsKeys::kLogFilePrefix, stored);
    LoggingSettingsWidget page;
    auto* prefix = page.findChild<QComboBox*>("cmbPrefix");
    QStringList got;
    for (int i = 0; i < prefix->count(); ++i)
        got << prefix->itemText(i);
    QCOMPARE(got, entries);
    // Splitting only fills the drop-down list. The edit field and the record keep the stored text
    // whole, so "a,b" offers two entries but still reads "a,b".
    QCOMPARE(prefix->currentText(), stored);
    QCOMPARE(page.settings.logfileprefix, stored);
}

void TestLoggingSettingsWidget::folderChooser_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancelled") << false;
    QTest::newRow("accepted") << true;
}

void TestLoggingSettingsWidget::folderChooser()
{
    QFETCH(bool, accept);
    QTemporaryDir chosen;
    LoggingSettingsWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString before = page.settings.logfilepath;
    QSignalSpy changed(&page, &LoggingSettingsWidget::settingsChanged);
    bool sawDialog = false;
    // Must exist before the button is clicked, because the checks after the click expect the
    // dialog to have been answered already.
    testsupport::ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        // Stays false if no file dialog appears, or if the dialog could pick something other than
        // a folder.
        sawDialog = dialog->fileMode() == QFileDialog::Directory
            && dialog->testOption(QFileDialog::ShowDirsOnly);
        if (!accept) {
            dialog->reject();
            return;
        }
        // Nothing is selected inside the dialog, so accepting it returns the folder it is
        // currently showing.
        dialog->setDirectory(chosen.path());
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, through the base
    });
    QTest::mouseClick(page.findChild<QPushButton*>("pushButton_2"), Qt::LeftButton);
    QVERIFY(sawDialog);
    auto* path = page.findChild<QLineEdit*>("txtLogFIle");
    if (!accept) {
        QCOMPARE(path->text(), before);
        QCOMPARE(page.settings.logfilepath, before);
        QCOMPARE(changed.count(), 0);
        return;
    }
    QCOMPARE(path->text(), QDir::toNativeSeparators(chosen.path()));
    QCOMPARE(page.settings.logfilepath, QDir::toNativeSeparators(chosen.path()));
    // The line edit and the record both change, yet listeners must hear of it only once.
    QCOMPARE(changed.count(), 1);
}

void TestLoggingSettingsWidget::hiddenPaneKeepsItsStoredIndex()
{
    // Index 2 differs from the default 0, so a page that ignored the hidden box would save a
    // visibly different value.
    store(LoggingSettingsKeys::kResultFormat, 2);
    LoggingSettingsWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QWidget* pane = page.findChild<QWidget*>("widget_3");
    QVERIFY(pane);
    QVERIFY(!pane->isVisible());
    QVERIFY(!page.findChild<QComboBox*>("cmdParamDisplay")->isVisible());
    // Changing another setting proves that the save really wrote the file; without it, an
    // untouched file would also still hold the 2.
    clickBox(page.findChild<QCheckBox*>("chkMarker"));
    QVERIFY(page.saveSettings());
    QSettings ini(m_ini, QSettings::IniFormat);
    QCOMPARE(ini.value(iniKey(LoggingSettingsKeys::kResultFormat)).toInt(), 2);
    QCOMPARE(ini.value(iniKey(LoggingSettingsKeys::kEnableMarkers)).toBool(), true);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestLoggingSettingsWidget)
#include "tst_loggingsettingswidget.moc"
