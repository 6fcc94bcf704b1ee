/*
 * Drives a ScriptResultWindow through finished and pending runs and checks what its banner, pages,
 * buttons, files and message boxes show. Before each test, init builds a new window in a temporary
 * folder of its own and replaces the browser with a function that records the URL it gets. Tests
 * build a ScriptRun with makeRun, hand it to showRun, and then read child widgets by object name
 * or click buttons. Clicks that open a dialog need a ModalAnswerer created beforehand, because the
 * dialog blocks until something answers it.
 */
#include "jsscripting/scriptresulttext.h"
#include "jsscripting/ui/scriptresultwindow.h"
#include "support/filesizelimit.h"
#include "support/modalanswerer.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using testsupport::FileSizeLimit;
using testsupport::ModalAnswerer;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// One set with two results gives two table rows. The value 12;5 holds the CSV separator on
// purpose, so the CSV test can check quoting.
const QString kJobReply = QStringLiteral(
    R"({"ok":true,"result":{"jobName":"STATUS","ecu":"DME","params":"",)"
    R"("sets":[{"setNumber":1,"results":[{"name":"UBATT","value":"12;5","unit":"V"},)"
    R"({"name":"TEMP","value":"80","unit":"degC"}]}]}})");

// The constant fields are part of expected texts elsewhere: 1500 ms appears as "1.5 s" in the
// summary, the start time as "2026-01-05 10:00:00", the args as "args: a=1", and id 7 is compared
// in the request test. Changing one here means changing those tests too.
ScriptRun makeRun(const QString& kind, bool ok, const QString& reason, const QString& output,
                  const QString& resultJson)
{
    ScriptRun run;
    run.id = 7;
    run.started = QDateTime(QDate(2026, 1, 5), QTime(10, 0, 0));
    run.durationMs = 1500;
    run.scriptId = QStringLiteral("DME/report.js");
    run.scriptName = QStringLiteral("Report");
    run.ecu = QStringLiteral("DME");
    run.kind = kind;
    run.ok = ok;
    run.reason = reason;
    run.args = QStringLiteral("a=1");
    run.output = output;
    run.resultJson = resultJson;
    run.source = QStringLiteral("1 + 1");
    return run;
}

// Both the kind "job" and the shape of the reply are needed for the table page; the text rows
// below show that either one alone gives text.
ScriptRun jobRun()
{
    return makeRun(QStringLiteral("job"), true, QString(), QString(), kJobReply);
}

// Answers the save-file dialog with the path.
ModalAnswerer::Handler saveAs(const QString& path, QString* caption = nullptr,
                              QString* proposed = nullptr)
{
    // Captures by value: the path is copied, but caption and proposed are copied as pointers, so
    // the strings they point to must live until the dialog has been answered.
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // Other modals, such as a warning box, are left alone here.
        if (!dialog)
            return;
        if (caption)
            *caption = dialog->windowTitle();
        // Read before the path is typed, while the dialog still holds the name the window
        // proposed. value(0) gives an empty string for an empty list instead of failing.
        if (proposed)
            *proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        // Without this an existing target, as in the failed write test, would raise an overwrite
        // question on top of the dialog.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        // Typed as a user would: selectFile of an existing file waits for the folder listing.
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        else
            dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog keeps its accept protected
    };
}

} // namespace

// Qt Test calls the private slots in the order of declaration, with init and cleanup around each
// test and around each data row. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestScriptResultWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithNoRunAndItsActionsDisabled();
    void showsAPendingRunAsQueuedOrRunning_data();
    void showsAPendingRunAsQueuedOrRunning();
    void showsAJobRunAsATable();
    void showsOtherRunsAsText_data();
    void showsOtherRunsAsText();
    void aJobReplyWithEmptySetsShowsTheHeaderAlone();
    void requestsCarryTheShownRunAndNothingWhilePending();
    void theNoticeLineShowsUntilTheNextRun();
    void savesTheTableAsCsvWithAByteOrderMark();
    void aFailedCsvWriteWarnsAndLeavesTheOldFileWhole();
    void opensThePageNamedAfterTheScript_data();
    void opensThePageNamedAfterTheScript();
    void aPageNobodyOpensIsReportedAndKept();
    void aLinkPlantedAtThePageIsReplacedNotFollowed();
    void aPageFolderThatIsNoFolderIsReported();

private:
    // Searches the whole window by object name and type, so renaming a widget breaks the tests
    // that use it. The assertion stops a debug build at the missing widget rather than at a later
    // null access.
    template<typename T> T* child(const char* name) const
    {
        T* found = m_window->findChild<T*>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
    QString banner() const { return child<QLabel>("lblStatus")->text(); }
    QString bannerStyle() const { return child<QLabel>("lblStatus")->styleSheet(); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QStringList enabledActions() const;

    // Declared before the window, so that the folder is destroyed after it.
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<ScriptResultWindow> m_window;
    // TMPDIR as it was before the first test; cleanup puts it back after each one.
    QByteArray m_oldTmp;
    // The URLs the window asked to open, in order, since the last init.
    QList<QUrl> m_opened;
    // Read when the opener is called, not when it is installed, so a test can switch it to false
    // after init to play a system where nothing opens the page.
    bool m_openerAnswer = true;
};

// Runs once, before the first init.
void TestScriptResultWindow::initTestCase()
{
    // The request test reads ScriptRun values back out of the spies' QVariants, which needs the
    // type to be known to Qt's meta type system.
    registerScriptRunMetaType();
    // saveAs needs Qt's own file dialog: a native one would not offer the widgets that the handler
    // fills in.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    m_oldTmp = qgetenv("TMPDIR");
}

void TestScriptResultWindow::init()
{
    // The new folder is created before the old one is deleted. If TMPDIR still named the old
    // folder, the new one could land inside it and vanish with it, which is why cleanup restores
    // the variable first.
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // The page folder lands in this test's own temporary folder.
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    m_window = std::make_unique<ScriptResultWindow>();
    // The notice test asks isVisible, which is false for a child of a hidden window whatever its
    // own state.
    m_window->show();
    m_opened.clear();
    m_openerAnswer = true;
    m_window->setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return m_openerAnswer;
    });
}

void TestScriptResultWindow::cleanup()
{
    // The window goes while TMPDIR still names this test's folder. The folder itself stays until
    // the next init replaces it.
    m_window.reset();
    qputenv("TMPDIR", m_oldTmp);
}

// Reports names in the order of the list below, so tests can compare the result with one literal
// list. btnClose is left out because it has to work without a run as well.
QStringList TestScriptResultWindow::enabledActions() const
{
    QStringList names;
    for (const char* name : { "btnRunAgain", "btnSaveScript", "btnSaveCsv", "btnOpenHtml" }) {
        if (button(name)->isEnabled())
            names << QString::fromLatin1(name);
    }
    return names;
}

// The grey #546e7a marks both "no run yet" and a pending run; green and red are kept for finished
// runs.
void TestScriptResultWindow::startsWithNoRunAndItsActionsDisabled()
{
    QCOMPARE(banner(), QStringLiteral("No run yet"));
    QVERIFY(bannerStyle().contains("#546e7a"));
    QCOMPARE(enabledActions(), QStringList());
    QVERIFY(button("btnClose")->isEnabled());
    const auto* tabs = child<QTabWidget>("tabs");
    QCOMPARE((QStringList{ tabs->tabText(0), tabs->tabText(1), tabs->tabText(2) }),
             (QStringList{ "Result", "Log", "Raw" }));
}

// The rows also cover the summary with and without an ECU: an empty one drops the whole "ECU" part
// together with its separator.
void TestScriptResultWindow::showsAPendingRunAsQueuedOrRunning_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("summary");
    QTest::newRow("queued with ECU") << "DME" << true << "Queued..."
                                     << "Report  |  ECU DME";
    QTest::newRow("running, no ECU") << "" << false << "Running..."
                                     << "Report";
}

void TestScriptResultWindow::showsAPendingRunAsQueuedOrRunning()
{
    QFETCH(QString, ecu);
    QFETCH(bool, queued);
    QFETCH(QString, banner);
    QFETCH(QString, summary);
    // A finished run comes first, so that showPending has enabled buttons to disable and a filled
    // table to keep.
    m_window->showRun(jobRun());
    m_window->showPending("Report", ecu, queued);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Script result - Report"));
    // The fetched column hides the helper of the same name, hence this->.
    QCOMPARE(this->banner(), banner);
    QVERIFY(bannerStyle().contains("#546e7a"));
    QCOMPARE(child<QLabel>("lblSummary")->text(), summary);
    QCOMPARE(enabledActions(), QStringList());
    // The last run stays visible until the next one is shown.
    QCOMPARE(child<QTableWidget>("tblResult")->rowCount(), 2);
}

void TestScriptResultWindow::showsAJobRunAsATable()
{
    m_window->showRun(jobRun());
    QCOMPARE(banner(), QStringLiteral("OK"));
    QVERIFY(bannerStyle().contains("#2e7d32"));
    QCOMPARE(child<QLabel>("lblSummary")->text(),
             QStringLiteral("Report  |  ECU DME  |  args: a=1  |  2026-01-05 10:00:00  |  1.5 s"));
    // Page 0 of the stack is the table, page 1 the plain text.
    QCOMPARE(child<QStackedWidget>("resultPage")->currentIndex(), 0);
    const auto* table = child<QTableWidget>("tblResult");
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Value"));
    QCOMPARE(table->rowCount(), 2);
    // The cell shows the bare value; the quotes around it belong to the CSV file alone.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("12;5"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("TEMP"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("1"));
    QCOMPARE(enabledActions(),
             (QStringList{ "btnRunAgain", "btnSaveScript", "btnSaveCsv", "btnOpenHtml" }));
    // The raw page shows the whole reply, indented, including the parts that the table leaves out.
    QCOMPARE(child<QPlainTextEdit>("txtRaw")->toPlainText(), ScriptResults::prettyJson(kJobReply));
}

// Rows cover the combinations of verdict, reason, output and value. The text page joins output and
// value, the raw page holds the value alone, and openHtml is true as soon as there is output or a
// value.
void TestScriptResultWindow::showsOtherRunsAsText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("resultJson");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("openHtml");

    QTest::newRow("failed, nothing to show") << "free" << false << ""
                                             << ""
                                             << ""
                                             << "FAILED"
                                             << ""
                                             << "(no returned value)" << false;
    // A reason fills the text page but does not count as content for the HTML page, so that button
    // stays disabled.
    QTest::newRow("failed with a reason") << "free" << false << "boom"
                                          << ""
                                          << ""
                                          << "FAILED: boom"
                                          << "boom"
                                          << "(no returned value)" << false;
    // An empty success gets a placeholder, whereas the failure without a reason above leaves the
    // page empty.
    QTest::newRow("ok, nothing to show") << "free" << true << ""
                                         << ""
                                         << ""
                                         << "OK"
                                         << "(no output)"
                                         << "(no returned value)" << false;
    // With no output the marker line comes first, without blank lines before it. The object is
    // indented and ends in a line break.
    QTest::newRow("value without output") << "free" << true << ""
                                          << ""
                                          << "{\"a\":1}"
                                          << "OK"
                                          << "--- returned ---\n{\n    \"a\": 1\n}\n"
                                          << "{\n    \"a\": 1\n}\n"
                                          << true;
    // A blank line separates output from the marker. The plain number 42 is shown as it is, with
    // no line break after it.
    QTest::newRow("output and value") << "free" << true << ""
                                      << "line"
                                      << "42"
                                      << "OK"
                                      << "line\n\n--- returned ---\n42"
                                      << "42" << true;
    QTest::newRow("output only") << "free" << true << ""
                                 << "line"
                                 << ""
                                 << "OK"
                                 << "line"
                                 << "(no returned value)" << true;
    // The reply has the shape of a job reply, but the run's kind is "free", so it stays text. The
    // same reply with kind "job" gives the table page in
    // aJobReplyWithEmptySetsShowsTheHeaderAlone.
    QTest::newRow("job reply of a free run")
        << "free" << true << ""
        << ""
        << "{\"ok\":true,\"result\":{\"sets\":[]}}"
        << "OK"
        << "--- returned ---\n"
            + ScriptResults::prettyJson("{\"ok\":true,\"result\":{\"sets\":[]}}")
        << ScriptResults::prettyJson("{\"ok\":true,\"result\":{\"sets\":[]}}") << true;
    // Here the kind fits but "ok" is the string "yes" instead of a boolean, so the reply is not
    // taken as a job reply and falls back to text.
    QTest::newRow("job run whose ok is a string")
        << "job" << true << ""
        << ""
        << "{\"ok\":\"yes\",\"result\":{\"sets\":[]}}"
        << "OK"
        << "--- returned ---\n"
            + ScriptResults::prettyJson("{\"ok\":\"yes\",\"result\":{\"sets\":[]}}")
        << ScriptResults::prettyJson("{\"ok\":\"yes\",\"result\":{\"sets\":[]}}") << true;
}

void TestScriptResultWindow::showsOtherRunsAsText()
{
    QFETCH(QString, kind);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    QFETCH(QString, output);
    QFETCH(QString, resultJson);
    QFETCH(QString, banner);
    QFETCH(QString, text);
    QFETCH(QString, raw);
    QFETCH(bool, openHtml);

    m_window->showRun(makeRun(kind, ok, reason, output, resultJson));
    QCOMPARE(this->banner(), banner);
    QVERIFY(bannerStyle().contains(ok ? "#2e7d32" : "#c62828"));
    // The tooltip holds the bare reason, while the banner puts "FAILED: " in front of it.
    QCOMPARE(child<QLabel>("lblStatus")->toolTip(), reason);
    QCOMPARE(child<QStackedWidget>("resultPage")->currentIndex(), 1);
    QCOMPARE(child<QPlainTextEdit>("txtResult")->toPlainText(), text);
    // The log page gets the output alone, without the reason or the placeholder of the result
    // page.
    QCOMPARE(child<QPlainTextEdit>("txtLog")->toPlainText(), output);
    QCOMPARE(child<QPlainTextEdit>("txtRaw")->toPlainText(), raw);
    // CSV export needs table rows, so no row of this test enables it, whatever its verdict.
    QVERIFY(!button("btnSaveCsv")->isEnabled());
    QCOMPARE(button("btnOpenHtml")->isEnabled(), openHtml);
    QVERIFY(button("btnRunAgain")->isEnabled());
}

// An empty list of sets is still a valid job reply: page 0 with its four headers and no rows. With
// nothing to export, the CSV button stays disabled.
void TestScriptResultWindow::aJobReplyWithEmptySetsShowsTheHeaderAlone()
{
    m_window->showRun(makeRun("job", true, "", "", "{\"ok\":true,\"result\":{\"sets\":[]}}"));
    const auto* table = child<QTableWidget>("tblResult");
    QCOMPARE(child<QStackedWidget>("resultPage")->currentIndex(), 0);
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("Unit"));
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(!button("btnSaveCsv")->isEnabled());
}

void TestScriptResultWindow::requestsCarryTheShownRunAndNothingWhilePending()
{
    // The spies are attached before any click, so a request sent while the run is pending would be
    // counted.
    QSignalSpy again(m_window.get(), &ScriptResultWindow::runAgainRequested);
    QSignalSpy save(m_window.get(), &ScriptResultWindow::saveAsScriptRequested);
    m_window->showPending("Report", "DME", false);
    // Enabled by force: the click itself must do nothing while no run is shown.
    button("btnRunAgain")->setEnabled(true);
    button("btnSaveScript")->setEnabled(true);
    QTest::mouseClick(button("btnRunAgain"), Qt::LeftButton);
    QTest::mouseClick(button("btnSaveScript"), Qt::LeftButton);
    // Counts cannot be negative, so a sum of 0 proves that both are 0.
    QCOMPARE(again.count() + save.count(), 0);

    m_window->showRun(jobRun());
    QTest::mouseClick(button("btnRunAgain"), Qt::LeftButton);
    QTest::mouseClick(button("btnSaveScript"), Qt::LeftButton);
    QCOMPARE(again.count(), 1);
    QCOMPARE(save.count(), 1);
    // at(0).at(0) is the first argument of the first emission: the run itself travels with the
    // signal, not just its id.
    QCOMPARE(again.at(0).at(0).value<ScriptRun>().resultJson, kJobReply);
    QCOMPARE(save.at(0).at(0).value<ScriptRun>().id, 7);

    // A run without source text cannot be repeated or saved.
    ScriptRun sourceless = jobRun();
    sourceless.source.clear();
    m_window->showRun(sourceless);
    // Table and page are made from the result, so they stay available without the source.
    QCOMPARE(enabledActions(), (QStringList{ "btnSaveCsv", "btnOpenHtml" }));
}

// Both showPending and showRun clear the notice, and so does setting an empty text. Each is tried
// with a notice showing.
void TestScriptResultWindow::theNoticeLineShowsUntilTheNextRun()
{
    auto* notice = child<QLabel>("lblNotice");
    QVERIFY(!notice->isVisible());
    m_window->setNotice("Saved as DME/report.js");
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("Saved as DME/report.js"));
    m_window->showPending("Report", "DME", false);
    QVERIFY(!notice->isVisible());
    m_window->setNotice("again");
    m_window->showRun(jobRun());
    QVERIFY(!notice->isVisible());
    m_window->setNotice("x");
    m_window->setNotice(QString());
    QVERIFY(!notice->isVisible());
}

void TestScriptResultWindow::savesTheTableAsCsvWithAByteOrderMark()
{
    m_window->showRun(jobRun());
    const QString path = m_temp->filePath("out.csv");
    QString caption;
    QString proposed;
    // Must exist before the click, which opens the dialog and returns after it has been answered.
    ModalAnswerer answerer(saveAs(path, &caption, &proposed));
    QTest::mouseClick(button("btnSaveCsv"), Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("Save table as CSV"));
    QCOMPARE(proposed, QStringLiteral("Report.csv"));
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    // The file starts with the three bytes of the UTF-8 byte order mark. Fields are separated by
    // semicolons, so 12;5 is written in quotes, while 80 needs none.
    QCOMPARE(readBytes(path),
             QByteArray("\xEF\xBB\xBF"
                        "Set;Name;Value;Unit\n1;UBATT;\"12;5\";V\n1;TEMP;80;degC\n"));
}

void TestScriptResultWindow::aFailedCsvWriteWarnsAndLeavesTheOldFileWhole()
{
    m_window->showRun(jobRun());
    const QString path = m_temp->filePath("out.csv");
    // An existing file makes the difference visible between a write that replaces the target at
    // the end and one that empties it at the start.
    QVERIFY(writeBytes(path, "old"));
    ModalAnswerer answerer(saveAs(path));
    {
        // The table needs 55 bytes with its byte order mark, so a limit of 8 makes the write fail
        // part way. The block ends the limit before the result is examined.
        FileSizeLimit limit(8);
        if (!limit.isActive())
            QSKIP("No file size limit on this platform");
        QTest::mouseClick(button("btnSaveCsv"), Qt::LeftButton);
    }
    // Keeps the event loop running until the warning has been recorded.
    QTRY_COMPARE(answerer.boxes().size(), 1);
    const auto box = answerer.boxes().at(0);
    QVERIFY(box.warning);
    QCOMPARE(box.title, QStringLiteral("Save table as CSV"));
    // The path is compared up to the colon; the rest is the system's own error text and differs
    // between platforms.
    QVERIFY2(box.text.startsWith("Cannot write " + path + ": "), qPrintable(box.text));
    QCOMPARE(readBytes(path), QByteArray("old"));
}

// The page is called "script_" plus the script name, with characters such as blank, slash and
// umlaut each replaced by an underscore: "my run/1" becomes "my_run_1". Minus and dot are kept,
// and an empty name becomes "result".
void TestScriptResultWindow::opensThePageNamedAfterTheScript_data()
{
    QTest::addColumn<QString>("scriptName");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("body");
    QTest::newRow("blank and slash") << "my run/1"
                                     << "<b>hi</b>"
                                     << "script_my_run_1.html"
                                     << "<b>hi</b>";
    QTest::newRow("empty name, value as body") << ""
                                               << ""
                                               << "script_result.html"
                                               << "{\"a\":1}";
    QTest::newRow("umlaut") << QString::fromUtf8("Lüfter-1.x") << "o"
                            << "script_L_fter-1.x.html"
                            << "o";
}

void TestScriptResultWindow::opensThePageNamedAfterTheScript()
{
    QFETCH(QString, scriptName);
    QFETCH(QString, output);
    QFETCH(QString, fileName);
    QFETCH(QString, body);
    // Each row carries the value {"a":1}. It becomes the body just in the row without output;
    // where there is output, the output wins.
    ScriptRun run = makeRun("free", true, "", output, "{\"a\":1}");
    run.scriptName = scriptName;
    m_window->showRun(run);
    ModalAnswerer answerer;
    QTest::mouseClick(button("btnOpenHtml"), Qt::LeftButton);
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));

    const QString folder = QDir(m_temp->path()).filePath("Kovr0");
    const QString path = QDir(folder).filePath(fileName);
    QCOMPARE(m_opened, QList<QUrl>{ QUrl::fromLocalFile(path) });
    // The page text gets the script name as typed; the replacement of characters applies to the
    // file name alone.
    QCOMPARE(QString::fromUtf8(readBytes(path)), ScriptResults::htmlPage(scriptName, body));
#ifndef Q_OS_WIN
    // In Qt's permission flags 0x0077 covers read, write and execute for group and others. None
    // may be set, since the temporary folder can be shared between users.
    QCOMPARE(QFileInfo(folder).permissions() & QFileDevice::Permissions(0x0077),
             QFileDevice::Permissions());
#endif
}

// The opener answers false after the page has been written. The message names the path, so the
// file has to remain for the user to open by hand.
void TestScriptResultWindow::aPageNobodyOpensIsReportedAndKept()
{
    m_openerAnswer = false;
    m_window->showRun(makeRun("free", true, "", "text", ""));
    ModalAnswerer answerer;
    QTest::mouseClick(button("btnOpenHtml"), Qt::LeftButton);
    const QString path = QDir(m_temp->path()).filePath("Kovr0/script_Report.html");
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).title, QStringLiteral("Open in browser"));
    QCOMPARE(answerer.boxes().at(0).text, "No program opens " + path);
    QVERIFY(QFileInfo(path).isFile());
}

void TestScriptResultWindow::aLinkPlantedAtThePageIsReplacedNotFollowed()
{
#ifdef Q_OS_WIN
    QSKIP("The temporary folder is per user on Windows");
#else
    const QString folder = QDir(m_temp->path()).filePath("Kovr0");
    QVERIFY(QDir().mkdir(folder));
    const QString victim = m_temp->filePath("victim.txt");
    QVERIFY(writeBytes(victim, "precious"));
    const QString path = QDir(folder).filePath("script_Report.html");
    // The link sits exactly where the page will go. Writing through it would overwrite victim.txt,
    // so the page has to take the place of the link.
    QVERIFY(QFile::link(victim, path));

    m_window->showRun(makeRun("free", true, "", "text", ""));
    ModalAnswerer answerer;
    QTest::mouseClick(button("btnOpenHtml"), Qt::LeftButton);
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    // Three things together prove the replacement: the path is no link any more, the target kept
    // its bytes, and the page text is found at the path.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readBytes(victim), QByteArray("precious"));
    QVERIFY(readBytes(path).endsWith("text\n"));
#endif
}

void TestScriptResultWindow::aPageFolderThatIsNoFolderIsReported()
{
    const QString folder = QDir(m_temp->path()).filePath("Kovr0");
    // An empty regular file takes the folder's name, so the folder cannot be created.
    QVERIFY(writeBytes(folder, QByteArray()));
    m_window->showRun(makeRun("free", true, "", "text", ""));
    ModalAnswerer answerer;
    QTest::mouseClick(button("btnOpenHtml"), Qt::LeftButton);
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().at(0).text, "Cannot create " + folder);
    // A page that could not be written must not reach the opener.
    QVERIFY(m_opened.isEmpty());
}

// Supplies main with a QApplication. The .moc include after it is needed because a class with
// Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestScriptResultWindow)
#include "tst_scriptresultwindow.moc"
