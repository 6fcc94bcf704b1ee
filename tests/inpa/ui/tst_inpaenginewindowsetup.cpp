/*
 * Checks the engine window's setup panel from outside, by setting its fields, clicking its buttons
 * and comparing labels, enabled states and stored settings. One temporary working folder, made
 * before the first test, holds the settings file and the installations and scripts the tests
 * write, and it is shared by all of them. The folder and panel keys are cleared before each test,
 * and files or settings a window should find at its start must be in place before the
 * InpaEngineRig is built. Data-driven tests take their rows from the matching _data function and
 * build a new window for each row.
 */
#include "inpa/inpasettings.h"
#include "inpa/ui/inpaenginewindow.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"
#include "shell/appsettings.h"
#include "support/inpaenginerig.h"
#include "support/inpascriptfile.h"
#include "support/ipoeditorrig.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>

using testsupport::InpaEngineRig;
using testsupport::ModalAnswerer;

namespace {

// Taken from the constants in InpaSettings, so the tests clear and read the same keys that the
// constants name and cannot drift from them.
const QString kGroup = QString::fromLatin1(InpaSettings::kGroup);
const QString kFolderKey = QString::fromLatin1(InpaSettings::kFolderKey);
const QString kSetupVisibleKey = QString::fromLatin1(InpaSettings::kSetupVisibleKey);

// Asks for the instance on each call. A reference kept at namespace scope would call instance()
// during static initialisation, before initTestCase() has made the working folder.
AppSettings& settings()
{
    return *AppSettings::instance();
}

} // namespace

// The engine window's setup panel over a real kovra.ini in a temporary working folder, with
// installations the assembler writes.
class TestInpaEngineWindowSetup : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase() once before the first test and init() before each test function,
    // for data-driven tests before each row.
    void initTestCase();
    void init();

    void withoutAFolderTheSetupIsShownAndInpaCannotStart();
    void standardFolderIsTakenWhenNoneIsStored_data();
    void standardFolderIsTakenWhenNoneIsStored();
    void folderCheckDescribesTheInstallation_data();
    void folderCheckDescribesTheInstallation();
    void typingRechecksTheFolderOnEveryKeystroke();
    void droppedFilesPutTheFirstPathIntoTheField_data();
    void droppedFilesPutTheFirstPathIntoTheField();
    void setupToggleIsStoredAndTheSimulatorFieldFollowsTheMode();
    void editorTabOpensTheIpoFieldsFileWhenItHasNone();
    void closingAsksBeforeDroppingUnsavedEdits();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

// The last check guards the user's own settings: init() removes keys, so the settings file has to
// lie inside the temporary folder. If a check fails here, Qt Test runs none of the test functions.
void TestInpaEngineWindowSetup::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(settings().filePath().startsWith(m_work->path()));
}

// Removes the keys instead of writing defaults, because an absent key is a case of its own:
// without a stored folder the standard one is tried, and without a stored panel state the window
// decides by whether it found a folder.
void TestInpaEngineWindowSetup::init()
{
    settings().remove(kGroup, kFolderKey);
    settings().remove(kGroup, kSetupVisibleKey);
}

// Needs a stored folder and the standard folder both to be absent, otherwise the field would not
// be empty. init() sees to the first, and the standard folder test removes the tree it creates for
// the second.
void TestInpaEngineWindowSetup::withoutAFolderTheSetupIsShownAndInpaCannotStart()
{
    InpaEngineRig rig;
    QCOMPARE(rig.window().windowTitle(), QStringLiteral("INPA Engine"));
    QCOMPARE(rig.field("inpaFolderEdit").text(), QString());
    QVERIFY(rig.setupPanel().isVisible());
    QVERIFY(rig.button("setupButton").isChecked());
    QCOMPARE(rig.label("inpaInfoLabel").text(),
             QStringLiteral("INPA folder: none (Start INPA needs an unpacked C:\\EC-APPS\\INPA)"));
    QVERIFY(!rig.button("startInpaButton").isEnabled());
    QVERIFY(!rig.button("findScriptButton").isEnabled());
    QVERIFY(!rig.button("stopButton").isEnabled());
    QVERIFY(!rig.button("englishButton").isEnabled());
    QCOMPARE(rig.light(), QStringLiteral("No script running"));
    // Restoring the panel is no toggle of the user's.
    QVERIFY(!settings().contains(kGroup, kSetupVisibleKey));
}

// The stored state is a QVariant so that an invalid one can mean "no key", which differs from a
// stored false. With the standard folder found, no key hides the panel, while a stored true still
// shows it.
void TestInpaEngineWindowSetup::standardFolderIsTakenWhenNoneIsStored_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("nothing stored") << QVariant() << false;
    QTest::newRow("stored shown") << QVariant(true) << true;
    QTest::newRow("stored hidden") << QVariant(false) << false;
}

void TestInpaEngineWindowSetup::standardFolderIsTakenWhenNoneIsStored()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);
    // On Linux "C:/EC-APPS/INPA" is a folder below the current one.
    QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("C:/EC-APPS/INPA")));
    // For the "nothing stored" row nothing is written, so the key stays absent as init() left it.
    if (stored.isValid())
        settings().setValue(kGroup, kSetupVisibleKey, stored);
    {
        // The window lives in its own block, so it is gone before the folder it points to is
        // deleted.
        InpaEngineRig rig;
        QCOMPARE(rig.field("inpaFolderEdit").text(), QStringLiteral("C:\\EC-APPS\\INPA"));
        QCOMPARE(rig.setupPanel().isVisible(), shown);
        QCOMPARE(rig.button("setupButton").isChecked(), shown);
    }
    // Deletes the tree from "C:" down. If it stayed, windows in later rows and tests would take it
    // as the standard folder and no longer start with an empty field.
    QVERIFY(QDir(m_work->filePath(QStringLiteral("C:"))).removeRecursively());
}

// The language decides which start script is required: DEUTSCH needs STARTGER.IPO and ENGLISH
// needs STARTUS.IPO, in CFGDAT or SGDAT. "installed" and "canStart" are separate because an
// installation without its start script is still recognised.
void TestInpaEngineWindowSetup::folderCheckDescribesTheInstallation_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("scripts");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("canStart");

    // STARTUS.IPO is present but belongs to the other language, so it must not count. The next row
    // is the mirror image, with an empty title as well.
    QTest::newRow("German without its start script")
        << "DEUTSCH"
        << "Werkstatt" << QStringList{ "SGDAT/A.IPO", "CFGDAT/STARTUS.IPO" } << true
        << " - no STARTGER.IPO in CFGDAT or SGDAT" << false;
    QTest::newRow("English without its start script")
        << "ENGLISH"
        << "" << QStringList{ "CFGDAT/STARTGER.IPO" } << true
        << " - no STARTUS.IPO in CFGDAT or SGDAT" << false;
    // Covers two things at once: SGDAT is searched as well as CFGDAT, and the lower-case name is
    // accepted.
    QTest::newRow("start script in SGDAT")
        << "ENGLISH"
        << "" << QStringList{ "SGDAT/startus.ipo" } << true << "" << true;
    QTest::newRow("no SGDAT") << "ENGLISH"
                              << "" << QStringList() << false << "" << false;
}

// Builds the expected label from InpaInstance::load() on the same folder, so it pins the layout
// and the ending but not the wording of the summary. The first row gives "Werkstatt - <summary> -
// root <folder> - no STARTGER.IPO in CFGDAT or SGDAT"; a row with an empty title starts with
// "INPA" instead.
void TestInpaEngineWindowSetup::folderCheckDescribesTheInstallation()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QStringList, scripts);
    QFETCH(bool, installed);
    QFETCH(QString, ending);
    QFETCH(bool, canStart);

    // The row's name is part of the folder name, so files written for one row cannot satisfy the
    // check in another.
    const QString root = m_work->filePath(QStringLiteral("inst_") + QTest::currentDataTag());
    QMap<QString, QString> files;
    for (const QString& script : scripts)
        files.insert(script, testsupport::inpaTitledScript(QStringLiteral("x")));
    QVERIFY(testsupport::writeInpaInstallation(root, language, files, title));
    // SGDAT is taken away after the installation has been written, so the check has to fail for
    // want of that folder.
    if (!installed)
        QVERIFY(QDir(root + QStringLiteral("/SGDAT")).removeRecursively());

    InpaEngineRig rig;
    // QLineEdit::setText() emits textChanged but not textEdited, so the label is right here only
    // if the window also reacts to text set by code.
    rig.field("inpaFolderEdit").setText(root);
    const QString info = rig.label("inpaInfoLabel").text();
    if (!installed) {
        QCOMPARE(info, QStringLiteral("No INPA install here (needs CFGDAT and SGDAT)"));
    } else {
        const auto install = Inpa::InpaInstance::load(root);
        QVERIFY(install);
        QCOMPARE(info,
                 QStringLiteral("%1 - %2 - root %3")
                         .arg(title.isEmpty() ? QStringLiteral("INPA") : title,
                              install->summaryText(), QDir::toNativeSeparators(root))
                     + ending);
    }
    QCOMPARE(rig.button("startInpaButton").isEnabled(), canStart);
    QCOMPARE(rig.button("findScriptButton").isEnabled(), installed);
}

// Types the path without its last letter, ending in "type", which names no folder, then adds the
// "d" to reach "typed", then deletes it again. The buttons must follow each step without Return or
// a change of focus.
void TestInpaEngineWindowSetup::typingRechecksTheFolderOnEveryKeystroke()
{
    const QString root = m_work->filePath(QStringLiteral("typed"));
    QVERIFY(testsupport::writeInpaInstallation(
        root, QStringLiteral("ENGLISH"),
        { { QStringLiteral("CFGDAT/STARTUS.IPO"), testsupport::inpaTitledScript("x") } }));
    InpaEngineRig rig;
    QLineEdit& field = rig.field("inpaFolderEdit");
    field.setFocus();
    QTest::keyClicks(&field, root.chopped(1));
    QCOMPARE(rig.label("inpaInfoLabel").text(),
             QStringLiteral("No INPA install here (needs CFGDAT and SGDAT)"));
    QVERIFY(!rig.button("findScriptButton").isEnabled());
    QTest::keyClicks(&field, root.right(1));
    // Ending with the root also shows that no "no STARTUS.IPO" remark was appended after it.
    QVERIFY(rig.label("inpaInfoLabel").text().endsWith(QDir::toNativeSeparators(root)));
    QVERIFY(rig.button("startInpaButton").isEnabled());
    QVERIFY(rig.button("findScriptButton").isEnabled());
    QTest::keyClick(&field, Qt::Key_Backspace);
    QVERIFY(!rig.button("startInpaButton").isEnabled());
}

void TestInpaEngineWindowSetup::droppedFilesPutTheFirstPathIntoTheField_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("IPO file") << QByteArray("ipoEdit");
    QTest::newRow("simulator JSON") << QByteArray("simJsonEdit");
    QTest::newRow("INPA folder") << QByteArray("inpaFolderEdit");
}

// Sends the drag and drop events straight to the field, so no real drag is needed. The dropped
// files need not exist, since only the text of the field is compared.
void TestInpaEngineWindowSetup::droppedFilesPutTheFirstPathIntoTheField()
{
    QFETCH(QByteArray, name);
    InpaEngineRig rig;
    // The simulator field is disabled in the Real mode, so the mode is switched before the row
    // that uses it gets its field.
    rig.mode().setCurrentIndex(1);
    QLineEdit& field = rig.field(name.constData());
    // Old text makes the final comparison tell replacing from inserting: the path must stand
    // alone, without "before".
    field.setText(QStringLiteral("before"));
    const QPoint at = field.rect().center();

    // Carries text but no URL. A plain QLineEdit would take such a drag itself, so the refusal
    // shows that the field handles drags in its own way.
    QMimeData text;
    text.setText(QStringLiteral("/not/a/url"));
    QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Clears the accepted flag first, here and for the two events below, so that afterwards it can
    // only have been set by the handler.
    refused.ignore();
    QApplication::sendEvent(&field, &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/first one.ipo")),
                    QUrl::fromLocalFile(QStringLiteral("/tmp/second.ipo")) });
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(&field, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(&field, &drop);
    QVERIFY(drop.isAccepted());
    // The second file is left out, and the space in the first name arrives as a space, not in its
    // URL-encoded form.
    QCOMPARE(field.text(), QStringLiteral("/tmp/first one.ipo"));
}

// Starts with the panel shown because no folder is found. Each click must both switch the panel
// and write the new state at once, without waiting for the window to close.
void TestInpaEngineWindowSetup::setupToggleIsStoredAndTheSimulatorFieldFollowsTheMode()
{
    InpaEngineRig rig;
    QToolButton& setup = rig.button("setupButton");
    QVERIFY(setup.isChecked());
    setup.click();
    QVERIFY(!rig.setupPanel().isVisible());
    QCOMPARE(settings().value(kGroup, kSetupVisibleKey), QVariant(false));
    setup.click();
    QVERIFY(rig.setupPanel().isVisible());
    QCOMPARE(settings().value(kGroup, kSetupVisibleKey).toBool(), true);

    // Looked up directly because it is a QPushButton, while the rig's button() hands out tool
    // buttons.
    auto* browse = rig.window().findChild<QPushButton*>(QStringLiteral("simJsonBrowseButton"));
    QVERIFY(browse);
    QCOMPARE(rig.mode().currentText(), QStringLiteral("Real"));
    QVERIFY(!rig.field("simJsonEdit").isEnabled());
    QVERIFY(!browse->isEnabled());
    rig.mode().setCurrentIndex(1);
    QCOMPARE(rig.mode().currentText(), QStringLiteral("Simulator"));
    QVERIFY(rig.field("simJsonEdit").isEnabled());
    QVERIFY(browse->isEnabled());
    rig.mode().setCurrentIndex(0);
    QVERIFY(!rig.field("simJsonEdit").isEnabled());
}

// Moves between the tabs with different paths in the field: one that names no file, one with
// blanks around it, and one set while the editor already holds a file. Only the second may open
// something.
void TestInpaEngineWindowSetup::editorTabOpensTheIpoFieldsFileWhenItHasNone()
{
    const QString first = testsupport::writeInpaScript(m_work->filePath(QStringLiteral("ONE.IPO")),
                                                       testsupport::kIpoEditorFile);
    const QString second = testsupport::writeInpaScript(m_work->filePath(QStringLiteral("TWO.IPO")),
                                                        testsupport::kIpoEditorFile);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    InpaEngineRig rig;
    auto* tabs = rig.window().findChild<QTabWidget*>(QStringLiteral("tabs"));
    auto* editor = rig.window().findChild<IpoEditorWidget*>();
    QVERIFY(tabs && editor);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Run"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Editor"));

    // A field naming no file opens nothing.
    rig.field("ipoEdit").setText(m_work->filePath(QStringLiteral("MISSING.IPO")));
    tabs->setCurrentIndex(1);
    QVERIFY(!editor->hasOpenFile());
    tabs->setCurrentIndex(0);
    // Back on the Run tab the window itself holds the focus, not the path field or a widget of the
    // editor.
    QCOMPARE(rig.window().focusWidget(), &rig.window());

    // The blanks around the path must be trimmed, or the file would not be found.
    rig.field("ipoEdit").setText(QStringLiteral("  ") + first + QStringLiteral(" "));
    tabs->setCurrentIndex(1);
    QVERIFY(editor->hasOpenFile());
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(editor->editSession().path())),
             first);
    // The editor keeps its file.
    tabs->setCurrentIndex(0);
    // Had the editor followed the field here, it would have replaced the open file merely because
    // the tab was changed.
    rig.field("ipoEdit").setText(second);
    tabs->setCurrentIndex(1);
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(editor->editSession().path())),
             first);
}

void TestInpaEngineWindowSetup::closingAsksBeforeDroppingUnsavedEdits()
{
    // Closing the window dropped every unsaved IPO edit without a word.
    const QString path = testsupport::writeInpaScript(m_work->filePath(QStringLiteral("EDIT.IPO")),
                                                      testsupport::kIpoEditorFile);
    InpaEngineRig rig;
    // A QPointer, because closing the window may delete it; the pointer then turns null instead of
    // dangling.
    QPointer<InpaEngineWindow> window(&rig.window());
    auto* editor = window->findChild<IpoEditorWidget*>();
    QVERIFY(editor->openFile(path));
    // The edit goes through the editor's own widgets: go to a line, replace its text, press Apply.
    // Only then does the session count as modified, which the question on closing depends on.
    editor->goToLine(30);
    auto* lineEditor = editor->findChild<QPlainTextEdit*>(QStringLiteral("lineEditor"));
    lineEditor->setPlainText(QStringLiteral("g_04 = 9;"));
    editor->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
    QVERIFY(editor->editSession().isModified());

    // Has to exist before close() is called, since a modal box blocks that call until somebody
    // answers it.
    ModalAnswerer answerer;
    answerer.setAnswer(QMessageBox::Cancel);
    // QWidget::close() returns false when the close event was refused, so Cancel must keep the
    // window open and the edit in place.
    QVERIFY(!window->close());
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("Discard the unsaved changes?"));
    QVERIFY(window->isVisible());
    QVERIFY(editor->editSession().isModified());

    // Forgets the first box, so that the count of one below stands for the second question alone.
    answerer.clear();
    answerer.setAnswer(QMessageBox::Discard);
    QVERIFY(window->close());
    QCOMPARE(answerer.boxes().size(), 1);
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in this .cpp and
// not in a header.
QTEST_MAIN(TestInpaEngineWindowSetup)
#include "tst_inpaenginewindowsetup.moc"
