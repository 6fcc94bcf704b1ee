/*
 * Opens a SaveScriptDialog on an empty temporary folder, fills in its fields, clicks OK and then
 * looks at the dialog's state and at the files written. A good save closes the dialog and leaves a
 * file under the ECU's folder, or under _global for all ECUs. A refused or failed save keeps it
 * open with a message, and a declined replacement keeps it open without one. The fields are found
 * by object name, so renaming one in the dialog breaks the tests here.
 */
#include "jsscripting/ui/savescriptdialog.h"
#include "support/modalanswerer.h"
#include "support/testfiles.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// A request that can be saved as it stands, so each test changes only the part it is about.
SaveScriptRequest freeRequest(const QString& name = QStringLiteral("report"),
                              const QString& ecu = QStringLiteral("DME"))
{
    SaveScriptRequest request;
    request.name = name;
    request.ecu = ecu;
    request.source = QStringLiteral("console.log(1);\n");
    return request;
}

} // namespace

class TestSaveScriptDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensOnTheRequestsEcuOrOnAllEcus_data();
    void opensOnTheRequestsEcuOrOnAllEcus();
    void showsTheJobRowsOnlyForAJobCall();
    void refusesAnUnusableNameOrEcuAndStaysOpen_data();
    void refusesAnUnusableNameOrEcuAndStaysOpen();
    void allEcusIgnoresTheEcuFieldAndSavesShared();
    void replacesAnExistingScriptOnlyWhenTheAnswerIsYes();
    void savesAJobCallWithTheArgumentsAsEdited();
    void aFailedSaveShowsItsErrorAndStaysOpen();

private:
    // May be called twice in one test: the new dialog is built first, and taking it over then
    // destroys the old one.
    void open(const SaveScriptRequest& request);
    void clickOk();
    // Returns null when there is no such child, which one test uses to show that a field was never
    // created.
    template<typename T> T* child(const char* name) const
    {
        return m_dialog->findChild<T*>(QLatin1String(name));
    }
    // The label's text counts only while it can be seen, so the result is also empty when the
    // dialog itself is closed.
    QString error() const
    {
        auto* line = child<QLabel>("lblError");
        return line->isVisible() ? line->text() : QString();
    }
    // Both parts are needed: a rejected dialog has the result 0 too, and only its visibility tells
    // it from one that is still open.
    bool stillOpen() const { return m_dialog->isVisible() && m_dialog->result() == 0; }
    QStringList formLabels() const;

    // Declared before the dialog and so destroyed after it; the folder exists as long as the
    // dialog that was given its path.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<SaveScriptDialog> m_dialog;
};

void TestSaveScriptDialog::init()
{
    // Each row starts with an empty folder, so a script saved by one cannot cause a replace
    // question in another.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void TestSaveScriptDialog::cleanup()
{
    m_dialog.reset();
}

void TestSaveScriptDialog::open(const SaveScriptRequest& request)
{
    m_dialog = std::make_unique<SaveScriptDialog>(m_root->path(), request);
    // show() returns at once, while exec() would block the test in the dialog's own event loop.
    m_dialog->show();
}

void TestSaveScriptDialog::clickOk()
{
    auto* buttons = m_dialog->findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

QStringList TestSaveScriptDialog::formLabels() const
{
    QStringList labels;
    auto* form = m_dialog->findChild<QFormLayout*>();
    for (int row = 0; row < form->rowCount(); ++row) {
        // Rows without an item in the label column are skipped, so the list holds just the
        // captions that were really added.
        if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
            labels << qobject_cast<QLabel*>(item->widget())->text();
    }
    return labels;
}

void TestSaveScriptDialog::opensOnTheRequestsEcuOrOnAllEcus_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<bool>("thisEcu");
    QTest::addColumn<QString>("field");
    // The blanks around the name are dropped and it is put in upper case, which makes it usable.
    QTest::newRow("lower case ECU") << " dme " << true << "DME";
    QTest::newRow("no ECU") << "" << false << "";
    // A blank inside the name cannot be repaired that way, so the dialog treats the request as if
    // it had no ECU.
    QTest::newRow("not an ECU name") << "D50 M57" << false << "";
}

void TestSaveScriptDialog::opensOnTheRequestsEcuOrOnAllEcus()
{
    QFETCH(QString, ecu);
    QFETCH(bool, thisEcu);
    QFETCH(QString, field);
    open(freeRequest("report", ecu));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Save as script"));
    QCOMPARE(child<QRadioButton>("radThisEcu")->isChecked(), thisEcu);
    QCOMPARE(child<QRadioButton>("radAllEcus")->isChecked(), !thisEcu);
    auto* ecuField = child<QLineEdit>("edtEcu");
    QCOMPARE(ecuField->text(), field);
    QCOMPARE(ecuField->isEnabled(), thisEcu);
    QCOMPARE(m_dialog->targetEcu(), field);
    // The ECU field follows the choice.
    child<QRadioButton>(thisEcu ? "radAllEcus" : "radThisEcu")->setChecked(true);
    QCOMPARE(ecuField->isEnabled(), !thisEcu);
    // The suggested name is selected on opening, so typing replaces it.
    QCOMPARE(child<QLineEdit>("edtName")->selectedText(), QStringLiteral("report"));
}

void TestSaveScriptDialog::showsTheJobRowsOnlyForAJobCall()
{
    open(freeRequest());
    QCOMPARE(formLabels(), (QStringList{ "Name:", "Available for:", "Description:" }));
    QVERIFY(!child<QLineEdit>("edtArguments"));

    SaveScriptRequest job = freeRequest();
    job.isJob = true;
    job.jobName = QStringLiteral("STATUS_LESEN");
    job.jobArguments = QStringLiteral("1;2");
    open(job);
    QCOMPARE(formLabels(),
             (QStringList{ "Name:", "Available for:", "Description:", "Job:", "Arguments:" }));
    QCOMPARE(child<QLabel>("lblJob")->text(), QStringLiteral("STATUS_LESEN"));
    QCOMPARE(child<QLineEdit>("edtArguments")->text(), QStringLiteral("1;2"));
}

void TestSaveScriptDialog::refusesAnUnusableNameOrEcuAndStaysOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("message");
    const QString needsName = QStringLiteral("The script needs a name.");
    const QString needsEcu = QStringLiteral("Enter the ECU name, or choose \"All ECUs\".");
    QTest::newRow("blank name") << "   "
                                << "DME" << needsName;
    // The characters not allowed in the name are removed first and the check for an empty name
    // comes after that.
    QTest::newRow("only dropped characters") << "??**"
                                             << "DME" << needsName;
    QTest::newRow("ECU with a blank inside") << "report"
                                             << "D50 M57" << needsEcu;
    QTest::newRow("empty ECU") << "report"
                               << "" << needsEcu;
}

void TestSaveScriptDialog::refusesAnUnusableNameOrEcuAndStaysOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, ecu);
    QFETCH(QString, message);
    open(freeRequest());
    // The dialog opens on a good request and the bad values are typed in afterwards, so it is the
    // click on OK that has to catch them.
    child<QLineEdit>("edtName")->setText(name);
    child<QLineEdit>("edtEcu")->setText(ecu);
    clickOk();
    QCOMPARE(error(), message);
    QVERIFY(stillOpen());
    QVERIFY(m_dialog->savedScriptId().isEmpty());
    // Even the ECU's folder must not have been created by a refused save.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestSaveScriptDialog::allEcusIgnoresTheEcuFieldAndSavesShared()
{
    open(freeRequest());
    child<QRadioButton>("radAllEcus")->setChecked(true);
    // This name is refused when the script is meant for one ECU; here the disabled field must not
    // be looked at.
    child<QLineEdit>("edtEcu")->setText("D50 M57");
    child<QLineEdit>("edtDescription")->setText("Shared report");
    clickOk();
    QCOMPARE(error(), QString());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_dialog->savedScriptId(), QStringLiteral("_global/report.js"));
    // The description becomes a comment line in front of the source.
    QCOMPARE(readBytes(m_root->filePath("_global/report.js")),
             QByteArray("// Shared report\nconsole.log(1);\n"));
}

void TestSaveScriptDialog::replacesAnExistingScriptOnlyWhenTheAnswerIsYes()
{
    const QString path = m_root->filePath("DME/report.js");
    QVERIFY(QDir().mkpath(m_root->filePath("DME")));
    QVERIFY(writeBytes(path, "old"));
    open(freeRequest());
    // The blanks around the name are dropped before the dialog looks for an existing file, so this
    // finds report.js.
    child<QLineEdit>("edtName")->setText("  report ");
    child<QLineEdit>("edtDescription")->setText("typed");

    // Has to exist before the click: the question is a modal box, and the click does not return
    // until something answers it.
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::No);
    clickOk();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Save as script"));
    QCOMPARE(answerer.boxes().at(0).text,
             QStringLiteral("A script named 'report' already exists. Replace it?"));
    QVERIFY(stillOpen());
    // Declining is not an error, so no message appears, and what was typed is kept for another
    // try.
    QCOMPARE(error(), QString());
    QCOMPARE(child<QLineEdit>("edtDescription")->text(), QStringLiteral("typed"));
    QCOMPARE(readBytes(path), QByteArray("old"));

    answerer.setAnswer(QMessageBox::Yes);
    clickOk();
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_dialog->savedScriptId(), QStringLiteral("DME/report.js"));
    QCOMPARE(readBytes(path), QByteArray("// typed\nconsole.log(1);\n"));
}

void TestSaveScriptDialog::savesAJobCallWithTheArgumentsAsEdited()
{
    // The request's own ECU and the job's ECU differ on purpose. The saved call must name the ECU
    // the script is stored for, so "OTHER" must not appear in it.
    SaveScriptRequest job = freeRequest("status", "dme");
    job.isJob = true;
    job.jobEcu = QStringLiteral("OTHER");
    job.jobName = QStringLiteral("STATUS_LESEN");
    job.jobArguments = QStringLiteral("1;2");
    open(job);
    child<QLineEdit>("edtArguments")->setText("3;4");
    clickOk();
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_dialog->savedScriptId(), QStringLiteral("DME/status.js"));
    // With no description typed, the first line is made from the job name and its arguments. Both
    // it and the call carry the edited "3;4" and not the "1;2" from the request.
    QCOMPARE(readBytes(m_root->filePath("DME/status.js")),
             QByteArray("// STATUS_LESEN 3;4\nscripting.execJob(\"DME\", \"STATUS_LESEN\", "
                        "\"3;4\");\n"));
}

void TestSaveScriptDialog::aFailedSaveShowsItsErrorAndStaysOpen()
{
    // A file where the ECU's folder would go.
    QVERIFY(writeBytes(m_root->filePath("DME"), QByteArray()));
    open(freeRequest());
    clickOk();
    QVERIFY(stillOpen());
    // Only the start is compared, as the temporary path differs from run to run.
    QVERIFY2(error().startsWith("Cannot create the folder "), qPrintable(error()));
}

// The dialog is a widget, so a full application object is needed here.
QTEST_MAIN(TestSaveScriptDialog)
#include "tst_savescriptdialog.moc"
