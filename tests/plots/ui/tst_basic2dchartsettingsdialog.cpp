/*
 * Checks a freshly built settings dialog: the texts its fields start with, and what its OK and
 * Cancel buttons do. Widgets are looked up by object name, so renaming one in the dialog breaks
 * these tests. The button test runs once for each row of its data function, with a new dialog each
 * time.
 */
#include "plots/ui/basic2dchartsettingsdialog.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

class TestBasic2DChartSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void fieldsStartWithTheChartDefaults();
    void buttonBoxAcceptsAndRejects_data();
    void buttonBoxAcceptsAndRejects();
};

void TestBasic2DChartSettingsDialog::fieldsStartWithTheChartDefaults()
{
    Basic2DChartSettingsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    const QList<std::pair<const char*, const char*>> fields{
        { "txtRows", "10" },    { "txtCols", "10" },  { "txtXMin", "0" },
        { "txtXMax", "10000" }, { "txtYMax", "100" }, { "txtYMin", "0" },
        { "txtXVal", "" },      { "txtYVal", "" },    { "txtCellValue", "1" }
    };
    for (const auto& [name, text] : fields) {
        auto* edit = dialog.findChild<QLineEdit*>(name);
        // Stops the test before a missing field is dereferenced; the message is the object name
        // that was not found.
        QVERIFY2(edit, name);
        QCOMPARE(edit->text(), QString(text));
    }
    QCOMPARE(dialog.findChild<QPushButton*>("btnSetVal")->text(), QString("Set Value"));
    QCOMPARE(dialog.findChild<QPushButton*>("pushButton")->text(), QString("Apply"));
}

void TestBasic2DChartSettingsDialog::buttonBoxAcceptsAndRejects_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
}

void TestBasic2DChartSettingsDialog::buttonBoxAcceptsAndRejects()
{
    QFETCH(int, button);
    QFETCH(int, result);
    Basic2DChartSettingsDialog dialog;
    // -1 is neither Accepted (1) nor Rejected (0). A new dialog already holds 0, so without this a
    // dead Cancel button would match the expected result.
    dialog.setResult(-1);
    // The visibility check at the end proves nothing unless the dialog was shown first.
    dialog.show();
    auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
    QTest::mouseClick(box->button(QDialogButtonBox::StandardButton(button)), Qt::LeftButton);
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TestBasic2DChartSettingsDialog)
#include "tst_basic2dchartsettingsdialog.moc"
