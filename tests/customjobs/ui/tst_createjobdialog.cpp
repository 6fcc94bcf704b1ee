/*
 * Runs CreateJobDialog modally and checks its result code and the texts it returns. Since exec()
 * blocks, each test first sets up a ModalAnswerer whose callback acts on the open dialog with
 * clicks and keys. The callbacks find the widgets by object name, so renaming buttonBox or a txt
 * field in the dialog breaks these tests.
 */
#include "customjobs/ui/createjobdialog.h"

#include "support/modalanswerer.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testsupport::ModalAnswerer;

class TestCreateJobDialog : public QObject
{
    Q_OBJECT
private slots:
    void endsAsTheUserEndsIt_data();
    void endsAsTheUserEndsIt();
    void returnsTextsExactlyAsTyped();
};

void TestCreateJobDialog::endsAsTheUserEndsIt_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("result");
    // Empty fields don't stop OK from accepting; a caller has to check the texts itself.
    QTest::newRow("ok with empty fields") << "ok" << int(QDialog::Accepted);
    QTest::newRow("cancel") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("close") << "close" << int(QDialog::Rejected);
}

void TestCreateJobDialog::endsAsTheUserEndsIt()
{
    QFETCH(QString, way);
    QFETCH(int, result);
    CreateJobDialog dialog;
    // Must exist before exec(). Capturing way by reference works because it outlives the answerer.
    ModalAnswerer answerer([&way](QWidget* modal) {
        auto* buttons = modal->findChild<QDialogButtonBox*>("buttonBox");
        if (way == "ok")
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        else if (way == "cancel")
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        else if (way == "escape")
            QTest::keyClick(modal->findChild<QLineEdit*>("txtEcu"), Qt::Key_Escape);
        else
            modal->close();
    });
    QCOMPARE(dialog.exec(), result);
    QCOMPARE(dialog.getEcu(), QString());
    QCOMPARE(dialog.getVirtualName(), QString());
    QCOMPARE(dialog.getComment(), QString());
}

void TestCreateJobDialog::returnsTextsExactlyAsTyped()
{
    CreateJobDialog dialog;
    dialog.setEcu(QStringLiteral("MOTOR"));
    dialog.setVirtualName(QStringLiteral("SET_3"));
    dialog.setComment(QStringLiteral("Engine"));
    ModalAnswerer answerer([](QWidget* modal) {
        // Clears the preset text first, so that MOTOR is replaced and not extended.
        const auto retype = [modal](const char* field, const QString& typed) {
            auto* edit = modal->findChild<QLineEdit*>(field);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, typed);
        };
        // Outer spaces are typed on purpose: the getters must return them untrimmed.
        retype("txtEcu", QStringLiteral(" MOTOR2 "));
        retype("txtVirtualName", QStringLiteral("  SET 4"));
        retype("txtComment", QStringLiteral("Oil temp  "));
        auto* buttons = modal->findChild<QDialogButtonBox*>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.getEcu(), QStringLiteral(" MOTOR2 "));
    QCOMPARE(dialog.getVirtualName(), QStringLiteral("  SET 4"));
    QCOMPARE(dialog.getComment(), QStringLiteral("Oil temp  "));
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestCreateJobDialog)
#include "tst_createjobdialog.moc"
