/*
 * Triggers the engine window's tools by their menu texts and buttons and compares what they leave
 * behind: text windows, transcript lines, picture files, settings and the running script's title.
 * The working folder, a sample script, a simulator file and a recording translation backend are
 * set up once and shared, while each test builds its own InpaEngineRig. Scripts run against the
 * simulator and in step with the event loop, so tests wait for a title or for idle before they
 * look at the results. A ModalAnswerer must be in place before any action that opens a dialog, as
 * the dialog would block the test otherwise.
 */
#include "inpa/inpasessioncoordinator.h"
#include "inpa/inpasettings.h"
#include "inpa/screentranslationscheduler.h"
#include "inpa/ui/decompiletextdialog.h"
#include "inpa/ui/inpaenginewindow.h"
#include "inpa/ui/inpajobmonitorwindow.h"
#include "inpaengine/src/ipo/ipo_loader.h"
#include "inpaengine/src/tools/ipo_dumper.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"
#include "shell/appsettings.h"
#include "support/filedialoganswer.h"
#include "support/inpaenginerig.h"
#include "support/inpascriptfile.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/recordingtranslationbackend.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"
#include "translation/ui/descriptioneditordialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using testsupport::InpaEngineRig;
using testsupport::ModalAnswerer;

namespace {

// Group with one key per script, named after the file without folder and extension in upper case:
// both a/HC2_01.IPO and b/hc2_01.ipo use HC2_01.
const QString kEnglishGroup = QString::fromLatin1(InpaSettings::kEnglishGroup);

// Yields script source text and runs nothing. The pieces can be joined with + to form a script
// body or be attached to a menu item.
QString call(const QString& function, const QStringList& texts = {})
{
    return testsupport::inpaSysCall(function, texts);
}

// Finds an action by its exact text, ampersand and dots included, so a changed menu label ends the
// run here. qFatal() does not return, which is why no return statement follows the loop.
QAction& toolAction(const InpaEngineWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return *action;
    }
    qFatal("no tool %s", qPrintable(text));
}

// In the tests below page 0 is the Run page and page 1 the editor.
QTabWidget& tabsOf(const InpaEngineWindow& window)
{
    return *window.findChild<QTabWidget*>(QStringLiteral("tabs"));
}

IpoEditorWidget& editorOf(const InpaEngineWindow& window)
{
    return *window.findChild<IpoEditorWidget*>();
}

// Renders the file with the loader and dumper directly, past the window, to get the text a view
// should show. The four display flags must match those the window uses, or the comparison fails.
// Both parameters false gives the opcode view, pseudoCode the pseudo-source and source the script
// source.
QString dumped(const QString& path, bool pseudoCode, bool source)
{
    Inpa::IpoDumper::Options options;
    options.showBytes = options.showIndex = options.showLabels = options.showComments = true;
    options.pseudoCode = pseudoCode;
    options.source = source;
    const Inpa::IpoProgram program = Inpa::loadIpoFile(path.toStdString());
    return QString::fromStdString(Inpa::IpoDumper(program, options).dump());
}

// Keeps the event loop running while it waits, so that queued signals and timers are handled, and
// returns as soon as the condition holds or with false after 10 seconds.
bool waitUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

} // namespace

// The engine window's tools over real files in a temporary working folder: the dumper, the
// editor, the screen, the translation cache and queue (with a backend that stays here) and the
// job monitor.
class TestInpaEngineWindowTools : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void decompileOpensOneWindowPerView();
    void decompileOfARefusedFileSaysWhy();
    void editInEditorOpensTheFieldsFileOrAsks_data();
    void editInEditorOpensTheFieldsFileOrAsks();
    void editedCopyWaitsForTheRunningScriptToEnd();
    void editedCopyRunsAtOnceWhileIdle();
    void screenshotHoldsTheScreenOrSaysWhy();
    void englishIsRememberedPerScript();
    void scriptBoxShowsCachedTranslations();
    void jobMonitorOpensOnceAndOutlivesTheWindow();
    void descriptionTranslationsOpenOverTheWindow();

private:
    QString writeScript(const QString& name, const QString& source) const;
    void simulate(InpaEngineRig& rig) const;
    static void cache(const QString& german, const QString& english);

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    // The translator singleton is given this object's function in initTestCase(), so it is a
    // member and not a local: it has to outlive each window that may ask for a translation.
    testsupport::RecordingTranslationBackend m_backend;
    QString m_simJson;
    // Path of a script shared by several tests. They only read it or run it, so none depends on
    // another having gone first.
    QString m_sample;
};

// The order matters: the folder comes first because the files are written into it, and the backend
// is replaced before any window exists that could queue a text. As in the setup tests, the
// settings file must lie inside the folder, since keys are removed from it.
void TestInpaEngineWindowTools::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_work->path()));
    DescriptionTranslator::instance()->setBackend(m_backend.function());
    m_simJson = m_work->writeFile(QStringLiteral("sim/plain.json"), R"({ "jobs": {} })");
    // A menu script with one item, number 1, whose only action is to exit. It therefore stays
    // running until F1 is pressed.
    m_sample = writeScript(QStringLiteral("SAMPLE.IPO"),
                           testsupport::inpaMenuScript(QStringLiteral("sample"),
                                                       { { 1, call(QStringLiteral("exit")) } }));
}

// Clears the folder key only. Tests that store an English choice remove it themselves, and cache
// entries stay for the whole run, so each test should cache the texts it relies on.
void TestInpaEngineWindowTools::init()
{
    AppSettings::instance()->remove(QLatin1String(InpaSettings::kGroup),
                                    QLatin1String(InpaSettings::kFolderKey));
}

// Makes the parent folder first, so names such as "a/HC2_01.IPO" work without further preparation.
QString TestInpaEngineWindowTools::writeScript(const QString& name, const QString& source) const
{
    const QString path = m_work->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    return testsupport::writeInpaScript(path, source);
}

// Selects the mode first, because the JSON field is enabled only in the simulator mode. Must be
// called before the script is started.
void TestInpaEngineWindowTools::simulate(InpaEngineRig& rig) const
{
    rig.mode().setCurrentIndex(1);
    rig.field("simJsonEdit").setText(m_simJson);
}

// Enters a translation as if typed by hand, so that a window finds it without asking the backend.
// QVERIFY returns only from this helper: a failed store is recorded, but the calling test goes on.
void TestInpaEngineWindowTools::cache(const QString& german, const QString& english)
{
    DescriptionCache::Entry entry;
    entry.english = english;
    entry.backend = QStringLiteral("manual");
    QVERIFY(DescriptionCache::instance()->setEntry(german, entry));
}

// Runs three views of one file through the same window. Each trigger asks for the file anew, adds
// its line to the transcript and opens a further window instead of reusing the last.
void TestInpaEngineWindowTools::decompileOpensOneWindowPerView()
{
    InpaEngineRig rig;
    QStringList titles;
    // Answers each file dialog with the sample and notes its title, so the count and wording of
    // the questions can be checked afterwards.
    ModalAnswerer answerer(testsupport::fileDialogAnswer(m_sample, &titles));
    // Ties each menu text to the name shown in titles and transcript and to the dumper options
    // that produce the expected content.
    const struct
    {
        const char* action;
        const char* view;
        bool pseudoCode;
        bool source;
    } views[] = {
        { "&Opcodes (disassembly)...", "Opcode", false, false },
        { "&Pseudo-source (decompiled)...", "Pseudo-source", true, false },
        { "&Script source...", "Script source", false, true },
    };
    for (const auto& view : views) {
        toolAction(rig.window(), QLatin1String(view.action)).trigger();
        // Only the end is compared, as the transcript still holds the lines of the earlier views.
        QVERIFY2(rig.textView().toPlainText().endsWith(
                     QStringLiteral("[Decompiled %1 (%2 view)]\n").arg(m_sample, view.view)),
                 qPrintable(rig.textView().toPlainText()));
    }
    QCOMPARE(titles, QStringList(3, QStringLiteral("Select IPO File to Decompile")));
    QVERIFY(answerer.boxes().isEmpty());

    // All three stay open side by side.
    const QList<DecompileTextDialog*> windows = rig.window().findChildren<DecompileTextDialog*>();
    QCOMPARE(windows.size(), 3);
    for (const auto& view : views) {
        // The title uses the name without folder and extension: SAMPLE.IPO gives "SAMPLE",
        // followed by the view.
        const QString title = QStringLiteral("SAMPLE \u2014 %1 view").arg(view.view);
        const auto found = std::find_if(windows.begin(), windows.end(),
                                        [&](QWidget* w) { return w->windowTitle() == title; });
        QVERIFY2(found != windows.end(), qPrintable(title));
        QVERIFY((*found)->isVisible());
        QVERIFY(!(*found)->isModal());
        QCOMPARE((*found)->findChild<QPlainTextEdit*>()->toPlainText(),
                 dumped(m_sample, view.pseudoCode, view.source));
    }
    // Shows that the comparisons above can tell two views apart; with equal dumps a mix-up of the
    // options would go unnoticed.
    QVERIFY(dumped(m_sample, false, false) != dumped(m_sample, false, true));
    // Each use adds a window, so a closed one must delete itself. Otherwise it would only be
    // hidden and stay a child of the engine window until that goes.
    for (DecompileTextDialog* window : windows)
        QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
}

// Covers both ways to end up without a text window: the user cancels the file dialog, or the
// loader refuses the file. The first leaves no trace, while the second reports in a box and in the
// transcript.
void TestInpaEngineWindowTools::decompileOfARefusedFileSaysWhy()
{
    const QString broken = m_work->writeFile(QStringLiteral("BROKEN.IPO"), "not an IPO file");
    InpaEngineRig rig;
    {
        // Cancelled: nothing at all.
        ModalAnswerer answerer(testsupport::fileDialogAnswer(QString()));
        toolAction(rig.window(), QStringLiteral("&Opcodes (disassembly)...")).trigger();
        QVERIFY(answerer.boxes().isEmpty());
        QCOMPARE(rig.textView().toPlainText(), QString());
    }
    // The first answerer ended with the block above, so from here on only this one answers
    // dialogs.
    ModalAnswerer answerer(testsupport::fileDialogAnswer(broken));
    toolAction(rig.window(), QStringLiteral("&Script source...")).trigger();
    QCOMPARE(answerer.boxes().size(), 1);
    const testsupport::AnsweredBox box = answerer.boxes().first();
    QCOMPARE(box.title, QStringLiteral("Decompile Failed"));
    QVERIFY(box.warning);
    const QString head = QStringLiteral("Could not decompile:\n%1\n\n").arg(broken);
    // The reason itself is not pinned. The text only has to go on after the heading and path, so
    // that the box says more than that it failed.
    QVERIFY2(box.text.startsWith(head) && box.text.size() > head.size(), qPrintable(box.text));
    QCOMPARE(rig.textView().toPlainText(), QStringLiteral("[Decompile failed: %1]\n").arg(broken));
    QVERIFY(rig.window().findChildren<DecompileTextDialog*>().isEmpty());
}

// "answer" says whether a file dialog, if it comes, returns the sample or is cancelled; "asked"
// says whether it should come at all.
void TestInpaEngineWindowTools::editInEditorOpensTheFieldsFileOrAsks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::newRow("field names a file") << "sample" << false << false;
    QTest::newRow("empty field") << "" << true << true;
    QTest::newRow("field names no file") << "missing" << true << true;
    QTest::newRow("asked and cancelled") << "" << false << true;
}

void TestInpaEngineWindowTools::editInEditorOpensTheFieldsFileOrAsks()
{
    QFETCH(QString, field);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    InpaEngineRig rig;
    // Adding "x" to the sample's path gives SAMPLE.IPOx, a path with no file behind it, so the
    // tool has to fall back to asking.
    rig.field("ipoEdit").setText(field == QLatin1String("sample") ? m_sample
                                     : field == QLatin1String("missing")
                                     ? m_sample + QStringLiteral("x")
                                     : QString());
    QStringList titles;
    ModalAnswerer answerer(testsupport::fileDialogAnswer(answer ? m_sample : QString(), &titles));
    toolAction(rig.window(), QStringLiteral("&Edit in IPO editor...")).trigger();
    QCOMPARE(titles, asked ? QStringList{ "Open IPO file to edit" } : QStringList());
    QVERIFY(answerer.boxes().isEmpty());
    // A file opens if the dialog supplied one or was not needed. In the first row that is false ||
    // !false, so true; in the cancelled row false || !true, so false, and the window stays on the
    // Run page.
    const bool opened = answer || !asked;
    QCOMPARE(tabsOf(rig.window()).currentIndex(), opened ? 1 : 0);
    QCOMPARE(editorOf(rig.window()).hasOpenFile(), opened);
    if (opened)
        QCOMPARE(QDir::fromNativeSeparators(
                     QString::fromStdString(editorOf(rig.window()).editSession().path())),
                 m_sample);
}

// Asks for the edited copy while the installation's start script is still running. The old script
// has to end before the new one starts, and the end of the old one must not reach the user as a
// stopped state or an overlay.
void TestInpaEngineWindowTools::editedCopyWaitsForTheRunningScriptToEnd()
{
    const QString root = m_work->filePath(QStringLiteral("session"));
    QVERIFY(testsupport::writeInpaInstallation(
        root, QStringLiteral("ENGLISH"),
        { { QStringLiteral("CFGDAT/STARTUS.IPO"), testsupport::inpaTitledScript("start") } }));
    const QString edited = writeScript(
        QStringLiteral("edit/EDITED.IPO"),
        testsupport::inpaMenuScript(QStringLiteral("edited"), { { 1, call("exit") } }));
    // Mode, simulator file and folder are set before Start INPA is clicked. Waiting for the title
    // makes sure the script is really running when the copy is requested.
    InpaEngineRig rig;
    simulate(rig);
    rig.field("inpaFolderEdit").setText(root);
    rig.button("startInpaButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("start")));

    // What the window shows once the stopped script's end has been handled.
    QObject context;
    QStringList atEnd;
    // Queued, so the lambda runs only after the slots called directly by the same signal have
    // finished, and it sees the window after that handling. The context object ends the connection
    // when the test returns.
    connect(
        &rig.coordinator(), &InpaSessionCoordinator::scriptFinished, &context,
        [&] {
            atEnd << (rig.screen().overlayVisible() ? QStringLiteral("overlay") : QString())
                  << rig.light();
        },
        Qt::QueuedConnection);
    IpoEditorWidget& editor = editorOf(rig.window());
    QVERIFY(editor.openFile(edited));
    tabsOf(rig.window()).setCurrentIndex(1);
    // Attached before the request, as the signal is emitted during runInEngine() and carries the
    // path of the copy.
    QSignalSpy requested(&editor, &IpoEditorWidget::runRequested);
    ModalAnswerer answerer;
    editor.runInEngine();
    QCOMPARE(requested.size(), 1);
    const QString copy = requested.first().first().toString();
    // The page changes at once, before the old script has ended.
    QCOMPARE(tabsOf(rig.window()).currentIndex(), 0);

    QVERIFY(rig.waitForTitle(QStringLiteral("edited")));
    // Each script end adds two strings, the overlay state and the light, so two entries mean
    // exactly one end. The empty first entry stands for no overlay.
    QCOMPARE(atEnd.size(), 2);
    QCOMPARE(atEnd.first(), QString());
    QVERIFY2(atEnd.last() != QStringLiteral("Stopped") && atEnd.last() != "Script ended",
             qPrintable(atEnd.last()));
    QCOMPARE(rig.field("ipoEdit").text(), copy);
    QVERIFY(answerer.boxes().isEmpty());

    // A plain run: its end does not bring the start screen back.
    QTest::keyClick(&rig.window(), Qt::Key_F1);
    // F1 picked item 1, which exits the script. Idle may come before the overlay does, so the
    // overlay is waited for separately.
    QVERIFY(rig.waitForIdle());
    QVERIFY(waitUntil([&] { return rig.screen().overlayVisible(); }));
    QCOMPARE(rig.screen().overlayText(),
             QStringLiteral("Script ended\nPress Run to start it again"));
    // The last frame is kept beneath the overlay, so the title of the ended script can still be
    // read.
    QCOMPARE(rig.screen().frame().title, QStringLiteral("edited"));
}

// The counterpart with nothing running: there is no end to wait for, so the transcript names the
// copy as soon as runInEngine() returns.
void TestInpaEngineWindowTools::editedCopyRunsAtOnceWhileIdle()
{
    InpaEngineRig rig;
    simulate(rig);
    IpoEditorWidget& editor = editorOf(rig.window());
    QVERIFY(editor.openFile(m_sample));
    QSignalSpy requested(&editor, &IpoEditorWidget::runRequested);
    editor.runInEngine();
    QCOMPARE(requested.size(), 1);
    const QString copy = requested.first().first().toString();
    // The engine gets a separate file, so running an edit does not touch the file that was opened.
    QVERIFY(copy != m_sample);
    QCOMPARE(rig.textView().toPlainText(), QStringLiteral("[Running edited copy: %1]\n").arg(copy));
    QVERIFY(rig.waitForTitle(QStringLiteral("sample")));
}

// Goes through a failed save, a save before any script has run and a save with a script running.
// The file name changes from "screen" to the script's name, followed in both cases by eight and
// six digits.
void TestInpaEngineWindowTools::screenshotHoldsTheScreenOrSaysWhy()
{
    const QString folder = m_work->filePath(QStringLiteral("screenshots"));
    const QRegularExpression unstarted(QStringLiteral("^inpa_screen_\\d{8}_\\d{6}\\.png$"));
    InpaEngineRig rig;
    QAction& save = toolAction(rig.window(), QStringLiteral("Save screen as &PNG"));

    // A file stands where the folder goes.
    QVERIFY(testsupport::writeBytes(folder, "x"));
    save.trigger();
    const QString failed = QStringLiteral("Could not save the screen to ");
    QVERIFY2(rig.message().startsWith(failed), qPrintable(rig.message()));
    // Cutting off the fixed beginning of the message leaves the path, from which name and folder
    // are checked separately.
    QVERIFY(unstarted.match(QFileInfo(rig.message().mid(failed.size())).fileName()).hasMatch());
    QCOMPARE(QFileInfo(rig.message().mid(failed.size())).path(), QDir::toNativeSeparators(folder));
    // The file in the way must survive the attempt. It is then removed so that the next save can
    // create the folder.
    QCOMPARE(testsupport::readBytes(folder), QByteArray("x"));
    QVERIFY(QFile::remove(folder));

    // Returns a null image unless exactly one file fits the pattern and the message names that
    // very file. This works because each pattern is saved successfully only once in this test.
    const auto savedImage = [&](const QRegularExpression& name) {
        const QStringList files = QDir(folder).entryList(QDir::Files);
        const QStringList matching = files.filter(name);
        if (matching.size() != 1
            || rig.message()
                != QStringLiteral("Screen saved: ")
                    + QDir::toNativeSeparators(QDir(folder).filePath(matching.first())))
            return QImage();
        return QImage(QDir(folder).filePath(matching.first()));
    };
    save.trigger();
    QImage image = savedImage(unstarted);
    QVERIFY2(!image.isNull(), qPrintable(rig.message()));
    // QImage compares the format as well as the pixels, and a PNG may be loaded in another format
    // than the one rendered. Converting both to ARGB32 leaves only the pixels to differ, and PNG
    // is lossless.
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
             rig.screen().renderTo().convertToFormat(QImage::Format_ARGB32));

    // After a start the script names the picture; the plain-text view shows no other picture.
    simulate(rig);
    rig.field("ipoEdit").setText(m_sample);
    rig.button("runIpoButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("sample")));
    // Leaves the graphic view, so the picture must come from the screen widget itself and not from
    // what the window shows at the moment.
    rig.button("graphicButton").click();
    save.trigger();
    image = savedImage(QRegularExpression(QStringLiteral("^inpa_SAMPLE_\\d{8}_\\d{6}\\.png$")));
    QVERIFY2(!image.isNull(), qPrintable(rig.message()));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
             rig.screen().renderTo().convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(rig.window().focusWidget(), &rig.window());
}

// Follows the English choice through storing, removing and recalling it for a second file of the
// same name. With the title already in the cache, each switch shows at once and no backend answer
// is awaited.
void TestInpaEngineWindowTools::englishIsRememberedPerScript()
{
    cache(QStringLiteral("Motor lesen"), QStringLiteral("Read engine"));
    const QString german = testsupport::inpaTitledScript(QStringLiteral("Motor lesen"));
    const QString first = writeScript(QStringLiteral("a/HC2_01.IPO"), german);
    // Differs from the first file in folder and in case, and must still share its stored choice.
    const QString second = writeScript(QStringLiteral("b/hc2_01.ipo"), german);
    InpaEngineRig rig;
    QToolButton& english = rig.button("englishButton");
    QVERIFY(!english.isEnabled());
    simulate(rig);
    rig.field("ipoEdit").setText(first);
    rig.button("runIpoButton").click();
    // Enabled and set as soon as the run is requested, before the script has shown its title.
    QVERIFY(english.isEnabled());
    QVERIFY(!english.isChecked());
    QVERIFY(rig.waitForTitle(QStringLiteral("Motor lesen")));

    // The title changes on the screen already shown, without a new run of the script.
    english.click();
    QCOMPARE(AppSettings::instance()->value(kEnglishGroup, QStringLiteral("HC2_01")),
             QVariant(true));
    QCOMPARE(rig.screen().frame().title, QStringLiteral("Read engine"));
    QCOMPARE(rig.window().focusWidget(), &rig.window());
    english.click();
    // Switching off removes the key instead of storing false, so the group lists only scripts with
    // English on.
    QVERIFY(!AppSettings::instance()->contains(kEnglishGroup, QStringLiteral("HC2_01")));
    QCOMPARE(rig.screen().frame().title, QStringLiteral("Motor lesen"));

    // Remembered for the script, whichever folder it runs from.
    english.click();
    rig.field("ipoEdit").setText(second);
    rig.button("runIpoButton").click();
    QVERIFY(english.isChecked());
    QVERIFY(rig.waitForTitle(QStringLiteral("Read engine")));

    auto* translation = rig.window().findChild<ScreenTranslationScheduler*>();
    QVERIFY(translation);
    // With a single scheduler in the window, the signals emitted below are sure to come from the
    // one the window listens to.
    QCOMPARE(rig.window().findChildren<ScreenTranslationScheduler*>().size(), 1);
    // Emitting the signals by hand tests the button and message without a real queue. An
    // unfinished count such as 2 of 5 is added to the button, and at 5 of 5 it disappears.
    emit translation->progressChanged(2, 5);
    QCOMPARE(english.text(), QStringLiteral("English 2/5"));
    emit translation->progressChanged(5, 5);
    QCOMPARE(english.text(), QStringLiteral("English"));
    // Created before the problem is reported, so that it can catch the log line written while the
    // signal is handled.
    testsupport::LogCollector log(QStringLiteral("inpaengine"));
    emit translation->problem(QStringLiteral("daily quota used up"));
    QCOMPARE(rig.message(), QStringLiteral("Translation stopped: daily quota used up"));
    QVERIFY(log.contains(QStringLiteral("screen translation stopped: daily quota used up"),
                         log4cplus::WARN_LOG_LEVEL));
    // init() leaves this group alone, so the choice is removed here to keep it out of later tests.
    AppSettings::instance()->remove(kEnglishGroup, QStringLiteral("HC2_01"));
}

// Turns English on through the settings before the run, so the box must come up translated the
// first time, in both its title and its text.
void TestInpaEngineWindowTools::scriptBoxShowsCachedTranslations()
{
    cache(QStringLiteral("Hinweis"), QStringLiteral("Note"));
    cache(QStringLiteral("Motor aus"), QStringLiteral("Engine off"));
    // The title is set after the box, so "answered" can appear only once the script has got past
    // it. Waiting for that title therefore also waits for the box to be closed.
    const QString path = writeScript(
        QStringLiteral("BOX.IPO"),
        testsupport::inpaTitledScript(QStringLiteral("box"),
                                      call(QStringLiteral("messagebox"), { "Hinweis", "Motor aus" })
                                          + call(QStringLiteral("settitle"), { "answered" })));
    AppSettings::instance()->setValue(kEnglishGroup, QStringLiteral("BOX"), true);
    InpaEngineRig rig;
    simulate(rig);
    rig.field("ipoEdit").setText(path);
    ModalAnswerer answerer;
    rig.button("runIpoButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("answered")));
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Note"));
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("Engine off"));
    AppSettings::instance()->remove(kEnglishGroup, QStringLiteral("BOX"));
}

void TestInpaEngineWindowTools::jobMonitorOpensOnceAndOutlivesTheWindow()
{
    // Searches the top-level widgets because the monitor has no parent; looking among the engine
    // window's children would miss it.
    const auto monitors = [] {
        QList<InpaJobMonitorWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* monitor = qobject_cast<InpaJobMonitorWindow*>(widget))
                found << monitor;
        }
        return found;
    };
    // Held by pointer so that the engine window can be destroyed in the middle of the test.
    auto rig = std::make_unique<InpaEngineRig>();
    QAction& open = toolAction(rig->window(), QStringLiteral("&Job Monitor..."));
    open.trigger();
    // The second trigger must bring back the open monitor and not add another, as the count below
    // shows.
    open.trigger();
    QCOMPARE(monitors().size(), 1);
    QPointer<InpaJobMonitorWindow> monitor = monitors().first();
    QVERIFY(monitor->isVisible());
    QCOMPARE(monitor->parentWidget(), nullptr);
    QCOMPARE(monitor->windowTitle(), QStringLiteral("INPA Job Monitor"));

    rig.reset();
    // Carries out pending deleteLater() calls now, so a monitor that was due to go with the window
    // would already be gone at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(monitor);
    // Closing is what ends the monitor's life. The deletion may come later through the event loop,
    // so the check is repeated until the pointer is null.
    monitor->close();
    QTRY_VERIFY(!monitor);
}

// Here, unlike with the job monitor, the dialog is a child of the engine window and so cannot
// outlive it.
void TestInpaEngineWindowTools::descriptionTranslationsOpenOverTheWindow()
{
    InpaEngineRig rig;
    toolAction(rig.window(), QStringLiteral("Description &Translations (DE \u2192 EN)..."))
        .trigger();
    QPointer<DescriptionEditorDialog> dialog = rig.window().findChild<DescriptionEditorDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    dialog->close();
    // Accepts both outcomes of closing: a deleted dialog, for which the QPointer is null, or one
    // that is only hidden.
    QTRY_VERIFY(!dialog || !dialog->isVisible());
}

// With Qt Widgets in the build, QTEST_MAIN creates a QApplication, which the windows and dialogs
// above need.
QTEST_MAIN(TestInpaEngineWindowTools)
#include "tst_inpaenginewindowtools.moc"
