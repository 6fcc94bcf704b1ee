/*
 * Checks the functions that keep scripts as files below a root folder, in one folder per ECU and
 * "_global" for shared ones, with ids such as "DME/a.js". Each test and each data row starts with
 * an empty temporary root from init, so none depends on another. Most tests lay out files with
 * put, call the save, load, rename, delete or list functions with that root, and then check the
 * ids, error texts and bytes on disk. What letter case does depends on the file system, so some
 * tests probe the disk before they decide what to expect.
 */
#include "jsscripting/scriptlibrary.h"

#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Keeps the order of the listing, so comparing the result checks the sorting as well as the
// members.
QStringList ids(const QList<ScriptEntry>& entries)
{
    QStringList list;
    for (const ScriptEntry& entry : entries)
        list << entry.id;
    return list;
}

} // namespace

// The helpers put, at and root all go through m_dir, so they can be used only between init and
// cleanup.
class TestScriptLibrary : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void anEcuFolderOnDiskKeepsItsLetterCase();
    void saveChoosesTheFolderAndRefusesBadInput();
    void saveFailsWhenAFileBlocksTheFolder();
    void saveWritesTheTextWithLineFeeds_data();
    void saveWritesTheTextWithLineFeeds();
    void scriptsSavedUnderOddNamesCanBeOpenedAgain_data();
    void scriptsSavedUnderOddNamesCanBeOpenedAgain();

    void loadFillsEveryField();
    void anUnreadableScriptDoesNotLoad();
    void unknownIdsAreNoScript_data();
    void unknownIdsAreNoScript();

    void renameChangesTheLetterCase();
    void renameToTheSameNameKeepsTheScript();
    void renameRefusesAnotherExistingScript();
    void caseOnlyRenameLeavesASecondFileOfThatNameAlone();

    void deleteRemovesTheFolderWithItsLastScript();

    void listingsSortByNameThenId();
    void listingsSkipWhatIsNoScript();
    void listAllGroupsByEcuThenShared();

private:
    // The default text is a single comment line, enough for tests that care about names and not
    // content.
    QString put(const QString& relative, const QByteArray& bytes = "// d\n") const;
    // An id is the path below the root, so at(id) gives the script's file.
    QString at(const QString& relative) const { return m_dir->filePath(relative); }
    QString root() const { return m_dir->path(); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before every test function, and for data-driven tests before every row.
void TestScriptLibrary::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestScriptLibrary::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder with everything in it.
    m_dir.reset();
}

// Lays a file on disk without going through the library, so tests can create names that saveScript
// would never choose. Missing parent folders are made first. A failure ends the whole program:
// without its file, a test that expects something not to be listed would pass for the wrong
// reason.
QString TestScriptLibrary::put(const QString& relative, const QByteArray& bytes) const
{
    const QString path = at(relative);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !testsupport::writeBytes(path, bytes))
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void TestScriptLibrary::anEcuFolderOnDiskKeepsItsLetterCase()
{
    put(QStringLiteral("dme/a.js"), "// Reads A\ncode();\n");

    // Blanks around the ECU are dropped and letter case is ignored, so " DME " finds the folder
    // "dme".
    const QList<ScriptEntry> listed = listScriptEntries(root(), QStringLiteral(" DME "));
    QCOMPARE(listed.size(), 1);
    const ScriptEntry& entry = listed.first();
    // The id follows the folder as it is on disk, because it has to lead back to the file; the ecu
    // field is in upper case whatever the folder looks like.
    QCOMPARE(entry.id, QStringLiteral("dme/a.js"));
    QCOMPARE(entry.ecu, QStringLiteral("DME"));
    QCOMPARE(entry.name, QStringLiteral("a"));
    QCOMPARE(entry.path, at(QStringLiteral("dme/a.js")));
    QCOMPARE(entry.description, QStringLiteral("Reads A"));
    // Listings read the description but leave the source empty; loadScriptEntry fills it.
    QVERIFY(entry.source.isEmpty());

    QString id;
    QString error;
    // The existing folder wins over the typed "Dme", so no second folder for the same ECU appears
    // beside it.
    QVERIFY2(saveScript(root(), QStringLiteral("Dme"), QStringLiteral("b"), QStringLiteral("x"),
                        &id, &error),
             qPrintable(error));
    QCOMPARE(id, QStringLiteral("dme/b.js"));
    QVERIFY(QFileInfo(at(QStringLiteral("dme/b.js"))).isFile());
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("DME"))));
    // The save dialog asks before replacing only when this finds the file in that folder.
    QVERIFY(scriptExists(root(), QStringLiteral("DME"), QStringLiteral("a.js")));
    QVERIFY(!scriptExists(root(), QStringLiteral("DME"), QStringLiteral("c")));

    // Only a folder with a valid ECU name is taken: "ß" upper-cases to "SS".
    QVERIFY(QDir().mkpath(at(QStringLiteral("egß"))));
    QVERIFY(saveScript(root(), QStringLiteral("EGSS"), QStringLiteral("b"), QString(), &id));
    QCOMPARE(id, QStringLiteral("EGSS/b.js"));
}

void TestScriptLibrary::saveChoosesTheFolderAndRefusesBadInput()
{
    QString id;
    QString error;
    // A blank ECU means the shared folder.
    QVERIFY(saveScript(root(), QStringLiteral("  "), QStringLiteral("x"), QStringLiteral("one"),
                       &id, &error));
    QCOMPARE(id, QStringLiteral("_global/x.js"));
    QVERIFY(scriptExists(root(), QString(), QStringLiteral("x")));

    QVERIFY(
        !saveScript(root(), QStringLiteral("1 2"), QStringLiteral("x"), QString(), &id, &error));
    QCOMPARE(error, QStringLiteral("'1 2' is not a valid ECU name."));
    // There is an x.js in "_global" by now, so a true here would mean that an invalid ECU name had
    // fallen back to the shared folder.
    QVERIFY(!scriptExists(root(), QStringLiteral("1 2"), QStringLiteral("x")));

    // Nothing is left of this name once its blanks and points are taken off.
    QVERIFY(!saveScript(root(), QString(), QStringLiteral(" ... "), QString(), &id, &error));
    QCOMPARE(error, QStringLiteral("The script needs a name."));

    // Emptied first, so the check below shows that a refused save does not hand out an id.
    id.clear();
    QVERIFY(
        !saveScript(root(), QString(), QStringLiteral("x"), QStringLiteral("two"), &id, &error));
    QCOMPARE(error, QStringLiteral("A script named 'x' already exists."));
    QVERIFY(id.isEmpty());
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("_global/x.js"))), QByteArray("one"));

    // The last argument allows replacing an existing script; without it the same save was refused
    // above. The caller may pass null for the error text.
    QVERIFY(saveScript(root(), QString(), QStringLiteral("x"), QStringLiteral("two"), &id, nullptr,
                       true));
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("_global/x.js"))), QByteArray("two"));
}

void TestScriptLibrary::saveFailsWhenAFileBlocksTheFolder()
{
    put(QStringLiteral("DME"), "not a folder");
    QString error;
    // The new folder would be called "DME" in upper case, which is where the file sits. The error
    // gives the full path, and the file must survive.
    QVERIFY(!saveScript(root(), QStringLiteral("dme"), QStringLiteral("x"), QStringLiteral("y"),
                        nullptr, &error));
    QCOMPARE(error, QStringLiteral("Cannot create the folder %1.").arg(at(QStringLiteral("DME"))));
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("DME"))), QByteArray("not a folder"));
}

void TestScriptLibrary::saveWritesTheTextWithLineFeeds_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("bytes");
    // Each CR LF pair loses its CR, while a CR standing alone is kept: "a\r\nb\rc\r\n" becomes
    // "a\nb\rc\n".
    QTest::newRow("CR LF made LF, lone CR kept") << "a\r\nb\rc\r\n" << QByteArray("a\nb\rc\n");
    QTest::newRow("UTF-8 without a mark") << "ä" << QByteArray("\xC3\xA4");
    // A U+FEFF in the text counts as content and comes out as its three UTF-8 bytes, though saving
    // adds none of its own.
    QTest::newRow("a leading U+FEFF is written")
        << QString(QChar(0xFEFF)) + "x" << QByteArray("\xEF\xBB\xBFx");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestScriptLibrary::saveWritesTheTextWithLineFeeds()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, bytes);
    QString id;
    QVERIFY(saveScript(root(), QStringLiteral("DME"), QStringLiteral("t"), source, &id));
    QCOMPARE(testsupport::readBytes(at(id)), bytes);
    // Shows that the file exists even for the empty source, and that no temporary file, hidden or
    // not, stays behind.
    QCOMPARE(QDir(at(QStringLiteral("DME"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("t.js") });
}

void TestScriptLibrary::scriptsSavedUnderOddNamesCanBeOpenedAgain_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("id");
    // The final point keeps ".JS" from being taken as the extension. The point itself is dropped
    // and ".js" added, giving "report.JS.js".
    QTest::newRow("extension kept by a point") << "report.JS."
                                               << "DME/report.JS.js";
    // Just one extension is taken off before ".js" is added again, so the name is "a.js".
    QTest::newRow("double extension") << "a.js.js"
                                      << "DME/a.js.js";
    // 79 letters, a point and an x make 81 characters. Cut to 80 they end in the point, which is
    // dropped too, so 79 letters remain.
    QTest::newRow("cut at a point")
        << QString(79, QLatin1Char('n')) + QStringLiteral(".x")
        << QStringLiteral("DME/%1.js").arg(QString(79, QLatin1Char('n')));
}

// Used to save files whose ids did not resolve, so the scripts could be neither loaded, renamed
// nor deleted.
void TestScriptLibrary::scriptsSavedUnderOddNamesCanBeOpenedAgain()
{
    QFETCH(QString, typed);
    QFETCH(QString, id);
    QString saved;
    QVERIFY(saveScript(root(), QStringLiteral("DME"), typed, QStringLiteral("// odd\n"), &saved));
    QCOMPARE(saved, id);
    // The id from saving has to work wherever one is used: the listing shows it, loading and
    // renaming accept it, and deleting accepts the id that renaming gave back.
    QCOMPARE(ids(listScriptEntries(root(), QStringLiteral("DME"))), QStringList{ id });
    ScriptEntry entry;
    QVERIFY(loadScriptEntry(root(), id, &entry));
    QCOMPARE(entry.description, QStringLiteral("odd"));
    QString renamed;
    QVERIFY(renameScript(root(), id, QStringLiteral("plain"), &renamed));
    QVERIFY(deleteScript(root(), renamed));
}

void TestScriptLibrary::loadFillsEveryField()
{
    // A byte-order mark, a triple slash and a CR LF: the description must come out free of all
    // three. The source loses the mark but keeps its CR LF, since only saving changes line ends.
    put(QStringLiteral("_global/Shared.js"), "\xEF\xBB\xBF/// Everyone\r\nrun();");
    ScriptEntry entry;
    QVERIFY(loadScriptEntry(root(), QStringLiteral("_global/Shared.js"), &entry));
    QCOMPARE(entry.id, QStringLiteral("_global/Shared.js"));
    QCOMPARE(entry.name, QStringLiteral("Shared"));
    // An empty ECU marks a shared script; "_global" shows up in the id and path alone.
    QVERIFY(entry.ecu.isEmpty());
    QCOMPARE(entry.path, at(QStringLiteral("_global/Shared.js")));
    QCOMPARE(entry.description, QStringLiteral("Everyone"));
    // Without the byte-order mark: the script engine refuses a text that begins with one.
    QCOMPARE(entry.source, QStringLiteral("/// Everyone\r\nrun();"));

    // Files that were not saved here may carry the extension in upper case.
    put(QStringLiteral("DME/Faults.JS"), "// F\n");
    // The name loses the extension in either letter case, while the id keeps it as written on
    // disk.
    QVERIFY(loadScriptEntry(root(), QStringLiteral("DME/Faults.JS"), &entry));
    QCOMPARE(entry.name, QStringLiteral("Faults"));
    QCOMPARE(entry.ecu, QStringLiteral("DME"));
}

// Used to load as an empty script, which then ran as a successful run.
void TestScriptLibrary::anUnreadableScriptDoesNotLoad()
{
    // A folder with a script's name: the id is well formed and something exists at the path, but
    // it cannot be read as a file.
    QVERIFY(QDir().mkpath(at(QStringLiteral("DME/x.js"))));
    ScriptEntry entry;
    // A marker: a failed load must leave the caller's entry as it was.
    entry.name = QStringLiteral("untouched");
    QVERIFY(!loadScriptEntry(root(), QStringLiteral("DME/x.js"), &entry));
    QCOMPARE(entry.name, QStringLiteral("untouched"));

    bool readable = true;
    // One level below loadScriptEntry, the entry comes back with its id filled in even when
    // reading fails, so callers must look at the flag. It starts as true here to show that the
    // call sets it.
    const ScriptEntry read
        = readScriptFile(root(), QStringLiteral("DME"), QStringLiteral("x.js"), true, &readable);
    QVERIFY(!readable);
    QCOMPARE(read.id, QStringLiteral("DME/x.js"));
    QVERIFY(read.description.isEmpty());
}

void TestScriptLibrary::unknownIdsAreNoScript_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("no extension") << "DME/report";
    QTest::newRow("three parts") << "DME/sub/report.js";
    // "aux" is a device name on Windows; the id is turned down on other systems too.
    QTest::newRow("device name") << "DME/aux.js";
    QTest::newRow("bad folder") << "-x/report.js";
    // This id and the next are well formed; they fail because no file stands behind them.
    QTest::newRow("missing file") << "DME/missing.js";
    QTest::newRow("a folder, not a file") << "DME/x.js";
}

void TestScriptLibrary::unknownIdsAreNoScript()
{
    QFETCH(QString, id);
    // Files at every path the invalid ids would name, so only the id check stops them.
    put(QStringLiteral("DME/report"));
    put(QStringLiteral("DME/sub/report.js"));
    put(QStringLiteral("DME/aux.js"));
    put(QStringLiteral("-x/report.js"));
    QVERIFY(QDir().mkpath(at(QStringLiteral("DME/x.js"))));

    // The entry may be left out when a caller only wants to know whether the id leads to a script.
    QVERIFY(!loadScriptEntry(root(), id));
    QString error;
    QVERIFY(!renameScript(root(), id, QStringLiteral("new"), nullptr, &error));
    QCOMPARE(error, QStringLiteral("No such script."));
    // Emptied so that the text checked next comes from deleteScript and not from the rename before
    // it.
    error.clear();
    QVERIFY(!deleteScript(root(), id, &error));
    QCOMPARE(error, QStringLiteral("No such script."));
    // The file behind an invalid id is still there after the refused rename and delete.
    QVERIFY(QFileInfo::exists(at(QStringLiteral("DME/aux.js"))));
    QVERIFY(QFileInfo(at(QStringLiteral("DME/x.js"))).isDir());
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("DME/new.js"))));
}

// Where the file system ignores letter case, the target "Report.js" seems to exist already, but it
// is the script itself, so the rename must not be refused.
void TestScriptLibrary::renameChangesTheLetterCase()
{
    put(QStringLiteral("DME/report.js"), "body");
    QString newId;
    QString error;
    QVERIFY2(renameScript(root(), QStringLiteral("DME/report.js"), QStringLiteral("Report"), &newId,
                          &error),
             qPrintable(error));
    QCOMPARE(newId, QStringLiteral("DME/Report.js"));
    // The listing gives the name as stored; an exists check would accept either spelling on a file
    // system that ignores case. It would also show a temporary name left over.
    QCOMPARE(QDir(at(QStringLiteral("DME"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("Report.js") });
    QCOMPARE(testsupport::readBytes(at(newId)), QByteArray("body"));
}

// The same file as the target takes the road through a temporary name.
void TestScriptLibrary::renameToTheSameNameKeepsTheScript()
{
    put(QStringLiteral("DME/report.js"), "body");
    QString newId;
    // The typed extension is taken off first, so this asks for the name the script already has.
    QVERIFY(
        renameScript(root(), QStringLiteral("DME/report.js"), QStringLiteral("report.js"), &newId));
    QCOMPARE(newId, QStringLiteral("DME/report.js"));
    QCOMPARE(QDir(at(QStringLiteral("DME"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{ QStringLiteral("report.js") });

    QString error;
    // No character of "<>" may stand in a script name, so nothing is left to rename to.
    QVERIFY(!renameScript(root(), QStringLiteral("DME/report.js"), QStringLiteral("<>"), &newId,
                          &error));
    QCOMPARE(error, QStringLiteral("The script needs a name."));
}

void TestScriptLibrary::renameRefusesAnotherExistingScript()
{
    put(QStringLiteral("DME/a.js"), "A");
    put(QStringLiteral("DME/b.js"), "B");
    QString newId = QStringLiteral("unchanged");
    QString error;
    // Blanks and extension are removed before the target is looked up, so " b.js " collides with
    // b.js and the error speaks of 'b'.
    QVERIFY(!renameScript(root(), QStringLiteral("DME/a.js"), QStringLiteral(" b.js "), &newId,
                          &error));
    QCOMPARE(error, QStringLiteral("A script named 'b' already exists."));
    QCOMPARE(newId, QStringLiteral("unchanged"));
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("DME/a.js"))), QByteArray("A"));
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("DME/b.js"))), QByteArray("B"));
}

// Where letter case tells files apart, this used to take the road through "report.js.renaming",
// fail at its second step and leave the script there, where no listing shows it.
void TestScriptLibrary::caseOnlyRenameLeavesASecondFileOfThatNameAlone()
{
    // Where letter case is ignored, the second put overwrites the first and this file reads
    // "upper", so the test is skipped.
    put(QStringLiteral("DME/report.js"), "lower");
    put(QStringLiteral("DME/Report.js"), "upper");
    if (testsupport::readBytes(at(QStringLiteral("DME/report.js"))) != "lower")
        QSKIP("this file system does not tell letter case apart");

    QString error;
    QVERIFY(!renameScript(root(), QStringLiteral("DME/report.js"), QStringLiteral("Report"),
                          nullptr, &error));
    QCOMPARE(error, QStringLiteral("A script named 'Report' already exists."));
    // The names are equal apart from letter case, so the ids decide, and "R" sorts before "r".
    // Both entries being there also shows that neither file was left under a temporary name.
    QCOMPARE(ids(listScriptEntries(root(), QStringLiteral("DME"))),
             (QStringList{ QStringLiteral("DME/Report.js"), QStringLiteral("DME/report.js") }));
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("DME/report.js"))), QByteArray("lower"));
    QCOMPARE(testsupport::readBytes(at(QStringLiteral("DME/Report.js"))), QByteArray("upper"));
}

void TestScriptLibrary::deleteRemovesTheFolderWithItsLastScript()
{
    put(QStringLiteral("DME/a.js"));
    put(QStringLiteral("DME/b.js"));
    // The folder stays because b.js is still in it.
    QVERIFY(deleteScript(root(), QStringLiteral("DME/a.js")));
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("DME/a.js"))));
    QVERIFY(QFileInfo(at(QStringLiteral("DME"))).isDir());

    // With the last script the folder goes too, so the ECU also disappears from listScriptEcus.
    QVERIFY(deleteScript(root(), QStringLiteral("DME/b.js")));
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("DME"))));
    QVERIFY(listScriptEcus(root()).isEmpty());
}

void TestScriptLibrary::listingsSortByNameThenId()
{
    put(QStringLiteral("DME/b.js"));
    put(QStringLiteral("DME/A.js"));
    put(QStringLiteral("_global/c.js"));
    // Written as b, A, c, so the result does not just repeat the order of creation. The shared
    // script is listed along with those of the ECU.
    QCOMPARE(ids(listScriptEntries(root(), QStringLiteral("dme"))),
             (QStringList{ QStringLiteral("DME/A.js"), QStringLiteral("DME/b.js"),
                           QStringLiteral("_global/c.js") }));

    // One ECU in two folders (where letter case tells them apart): same names go by id.
    put(QStringLiteral("dme/a.js"));
    const QStringList twoFolders = ids(listScriptEntries(root(), QStringLiteral("DME")));
    // Two different canonical paths mean that the disk really holds two folders, "DME" and "dme";
    // otherwise there is nothing to compare.
    if (QFileInfo(at(QStringLiteral("dme"))).canonicalFilePath()
        != QFileInfo(at(QStringLiteral("DME"))).canonicalFilePath()) {
        // "A" and "a" count as the same name, so the ids put "DME/" before "dme/". Both come
        // before "b", which shows that the scripts are sorted across the two folders and not
        // folder by folder.
        QCOMPARE(twoFolders,
                 (QStringList{ QStringLiteral("DME/A.js"), QStringLiteral("dme/a.js"),
                               QStringLiteral("DME/b.js"), QStringLiteral("_global/c.js") }));
    }

    // No ECU, an invalid name and an ECU without a folder all leave the shared scripts.
    for (const QString& ecu : { QString(), QStringLiteral("1 2"), QStringLiteral("KOMBI") })
        QCOMPARE(ids(listScriptEntries(root(), ecu)),
                 QStringList{ QStringLiteral("_global/c.js") });
}

void TestScriptLibrary::listingsSkipWhatIsNoScript()
{
    // The one file that counts. The others each miss a condition: depth below the root, a visible
    // file or folder, a valid folder name, the exact spelling "_global", the extension or a valid
    // script name.
    put(QStringLiteral("DME/ok.js"));
    put(QStringLiteral("top.js"));
    put(QStringLiteral("DME/sub/deep.js"));
    put(QStringLiteral("DME/.hidden.js"));
    put(QStringLiteral(".DME/x.js"));
    put(QStringLiteral("-bad/x.js"));
    put(QStringLiteral("_GLOBAL/x.js"));
    put(QStringLiteral("DME/notes.txt"));
    put(QStringLiteral("DME/aux.js"));
    put(QStringLiteral("DME/a:b.js"));
    // A folder without scripts does not make an ECU, so EMPTY is missing from listScriptEcus.
    put(QStringLiteral("EMPTY/readme.txt"));

    const QStringList expected{ QStringLiteral("DME/ok.js") };
    QCOMPARE(ids(listScriptEntries(root(), QStringLiteral("DME"))), expected);
    QCOMPARE(ids(listAllScriptEntries(root())), expected);
    QCOMPARE(listScriptEcus(root()), QStringList{ QStringLiteral("DME") });
    // Listing and loading must agree on what a script is; otherwise a user could pick an entry
    // that does not open.
    for (const ScriptEntry& entry : listAllScriptEntries(root()))
        QVERIFY(loadScriptEntry(root(), entry.id));
}

void TestScriptLibrary::listAllGroupsByEcuThenShared()
{
    put(QStringLiteral("kombi/z.js"));
    put(QStringLiteral("DME/b.js"));
    put(QStringLiteral("DME/a.js"));
    put(QStringLiteral("_global/0.js"));
    put(QStringLiteral("Egs/m.js"));
    // Ids keep the folder's own letter case. The shared script comes last although its name "0"
    // would sort first and, by character code, "_" comes before the "k" of "kombi".
    QCOMPARE(ids(listAllScriptEntries(root())),
             (QStringList{ QStringLiteral("DME/a.js"), QStringLiteral("DME/b.js"),
                           QStringLiteral("Egs/m.js"), QStringLiteral("kombi/z.js"),
                           QStringLiteral("_global/0.js") }));
    // ECU names are given in upper case, whatever their folders look like, and the shared folder
    // is not among them.
    QCOMPARE(
        listScriptEcus(root()),
        (QStringList{ QStringLiteral("DME"), QStringLiteral("EGS"), QStringLiteral("KOMBI") }));
}

// No test needs a GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestScriptLibrary)
#include "tst_scriptlibrary.moc"
