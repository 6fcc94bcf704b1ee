/*
 * Opens the font selection dialog and checks the font it shows, the result it ends with and that
 * it leaves no settings file behind. One working directory and one settings object serve the whole
 * run, while the settings file is removed before each test. The first test stores a font and
 * follows it, and later edits, into the preview label. The data-driven test edits the size, closes
 * the dialog by button or by key, and reads the outcome.
 */
#include "shell/appsettings.h"
#include "shell/ui/fontselectiondialog.h"
#include "support/tempworkdir.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

class TestFontSelectionDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void showsSavedFontClampedAndPreview();
    void buttonsDecideResultAndNothingIsWritten_data();
    void buttonsDecideResultAndNothingIsWritten();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    AppSettings* m_settings = nullptr;
};

void TestFontSelectionDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    m_settings = AppSettings::instance();
}

void TestFontSelectionDialog::init()
{
    QFile::remove(m_settings->filePath());
}

void TestFontSelectionDialog::showsSavedFontClampedAndPreview()
{
    m_settings->setValue("ui", "fontFamily", "Liberation Serif");
    // A size of 100 is above what the dialog takes: it comes back as 72, both from selectedSize()
    // and in the preview font.
    m_settings->setValue("ui", "fontSize", 100);
    FontSelectionDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Font Selection"));
    QCOMPARE(dialog.selectedFamily(), QStringLiteral("Liberation Serif"));
    QCOMPARE(dialog.selectedSize(), 72);

    auto* preview = dialog.findChild<QLabel*>(QStringLiteral("lblPreview"));
    QVERIFY(preview);
    QCOMPARE(preview->text(),
             QStringLiteral("The quick brown fox jumps over the lazy dog.\n"
                            "1234567890 +-*/= []{}()<>\n"
                            "STATUS_DREHZAHL_WERT [rpm]  6500.00\n"
                            "STATUS_LAMBDA_WERT [λ]      1.023"));
    QCOMPARE(preview->font().family(), QStringLiteral("Liberation Serif"));
    QCOMPARE(preview->font().pointSize(), 72);

    // Both edits have to reach the preview at once, since no event loop runs between them and the
    // comparisons below.
    dialog.findChild<QSpinBox*>(QStringLiteral("spnSize"))->setValue(12);
    dialog.findChild<QFontComboBox*>(QStringLiteral("cmbFont"))
        ->setCurrentFont(QFont(QStringLiteral("DejaVu Sans")));
    QCOMPARE(preview->font().pointSize(), 12);
    QCOMPARE(preview->font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(dialog.selectedFamily(), QStringLiteral("DejaVu Sans"));
}

void TestFontSelectionDialog::buttonsDecideResultAndNothingIsWritten_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("apply") << int(QDialogButtonBox::Apply) << int(QDialog::Accepted);
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    // -1 stands for no button; the test turns a negative value into a press of Escape.
    QTest::newRow("escape") << -1 << int(QDialog::Rejected);
}

void TestFontSelectionDialog::buttonsDecideResultAndNothingIsWritten()
{
    QFETCH(int, button);
    QFETCH(int, result);
    FontSelectionDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The edit must survive in the dialog however it is closed, which the selectedSize() check
    // after closing relies on.
    dialog.findChild<QSpinBox*>(QStringLiteral("spnSize"))->setValue(20);
    if (button < 0) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* b = box->button(QDialogButtonBox::StandardButton(button));
        if (button == QDialogButtonBox::Apply)
            QCOMPARE(b->text(), QStringLiteral("Apply"));
        b->click();
    }
    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.selectedSize(), 20);
    // init() removed the file and this test stores nothing itself, so a file found here would have
    // been written while the dialog was used.
    QVERIFY(!QFile::exists(m_settings->filePath()));
}

QTEST_MAIN(TestFontSelectionDialog)
#include "tst_fontselectiondialog.moc"
