/*
 * Checks which files count as job databases of a day and in what order they are listed when
 * several folders are searched. The tests put empty files into two temporary folders, call
 * listJobDatabasesIn() with both, and compare the result as strings made by describe(), which
 * carry the folder's index. The last two tests use the functions that take no folder list, so they
 * set up a TempWorkDir before calling them.
 */
#include "jobdb/jobdatabasecatalogue.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool touch(const QString& folder, const QString& name)
{
    return testsupport::writeBytes(QDir(folder).filePath(name), QByteArray());
}

// "name@folder-index" for each entry, so order, names and origins show in one comparison.
QStringList describe(const QList<JobDatabaseFile>& files, const QStringList& folders)
{
    QStringList out;
    for (const JobDatabaseFile& f : files) {
        const QString folder = QFileInfo(f.filePath).absolutePath();
        // Stays -1 when the folder is not in the list, so a stray entry shows as name@-1.
        qsizetype origin = -1;
        for (qsizetype i = 0; i < folders.size(); ++i)
            if (QDir(folders.at(i)) == QDir(folder))
                origin = i;
        out << QStringLiteral("%1@%2").arg(f.fileName).arg(origin);
        // An entry whose path or date disagrees with its name adds an extra string, which makes
        // the caller's comparison fail and prints the path. The suffix is quoted in the date
        // format because a bare d would be read as a day.
        if (QDir(folder).filePath(f.fileName) != f.filePath
            || f.date != QDate::fromString(f.fileName, QStringLiteral("yyyy_MM_dd'.db'")))
            out << QStringLiteral("bad entry %1").arg(f.filePath);
    }
    return out;
}

} // namespace

class TestJobDatabaseCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void listsOnlyDayFileNames_data();
    void listsOnlyDayFileNames();
    void mergesFoldersNewestFirstWithTheFirstFolderWinning();
    void dayFilterGivesAtMostOneEntry();
    void publicListingSearchesTheCurrentFolder();
    void todayPathIsEmptyUntilTheFileExists();

private:
    std::unique_ptr<QTemporaryDir> m_current;
    std::unique_ptr<QTemporaryDir> m_application;
    QStringList m_folders;
};

void TestJobDatabaseCatalogue::init()
{
    m_current = std::make_unique<QTemporaryDir>();
    m_application = std::make_unique<QTemporaryDir>();
    QVERIFY(m_current->isValid() && m_application->isValid());
    // The order matters: the current folder is index 0 and wins over the application folder, index
    // 1, when both hold the same day.
    m_folders = QStringList{ m_current->path(), m_application->path() };
}

void TestJobDatabaseCatalogue::listsOnlyDayFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::newRow("day file") << "2025_03_07.db" << true;
    // This row and the next two have the right shape but name no real date, as QDate has no year
    // 0; the rows after them break the shape itself.
    QTest::newRow("30 February") << "2025_02_30.db" << false;
    QTest::newRow("month 13") << "2025_13_01.db" << false;
    QTest::newRow("year 0000") << "0000_01_01.db" << false;
    QTest::newRow("one-digit month") << "2025_3_07.db" << false;
    QTest::newRow("dashes") << "2025-03-07.db" << false;
    QTest::newRow("upper-case extension") << "2025_03_07.DB" << false;
    QTest::newRow("extra suffix") << "2025_03_07.db.bak" << false;
    QTest::newRow("prefix") << "x2025_03_07.db" << false;
}

void TestJobDatabaseCatalogue::listsOnlyDayFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QVERIFY(touch(m_current->path(), name));
    // A folder under a day file's name is never a database.
    QVERIFY(QDir(m_current->path()).mkdir(QStringLiteral("2025_03_08.db")));
    const QList<JobDatabaseFile> found = listJobDatabasesIn(m_folders, QDate());
    QCOMPARE(describe(found, m_folders),
             listed ? QStringList{ name + QStringLiteral("@0") } : QStringList());
}

void TestJobDatabaseCatalogue::mergesFoldersNewestFirstWithTheFirstFolderWinning()
{
    for (const char* name : { "2025_03_01.db", "2025_03_07.db", "2024_12_31.db" })
        QVERIFY(touch(m_current->path(), QString::fromLatin1(name)));
    for (const char* name : { "2025_03_07.db", "2025_03_09.db", "2025_01_15.db" })
        QVERIFY(touch(m_application->path(), QString::fromLatin1(name)));

    // 7 March lies in both folders and appears once, from folder 0. The entries are ordered by
    // date across the folders, so 15 January 2025 from folder 1 stands between two files of folder
    // 0.
    const QStringList expected{ "2025_03_09.db@1", "2025_03_07.db@0", "2025_03_01.db@0",
                                "2025_01_15.db@1", "2024_12_31.db@0" };
    QCOMPARE(describe(listJobDatabasesIn(m_folders, QDate()), m_folders), expected);

    // The current folder named again in another spelling is not searched a second time.
    const QString again
        = m_current->path() + QStringLiteral("/../") + QFileInfo(m_current->path()).fileName();
    // Three entries, not six: the path that climbs out and back in leads to the same folder.
    QCOMPARE(describe(listJobDatabasesIn({ m_current->path(), again }, QDate()), m_folders),
             (QStringList{ "2025_03_07.db@0", "2025_03_01.db@0", "2024_12_31.db@0" }));
    // A folder that does not exist adds nothing to the list.
    QVERIFY(listJobDatabasesIn({ QDir(m_current->path()).filePath("none") }, QDate()).isEmpty());
}

void TestJobDatabaseCatalogue::dayFilterGivesAtMostOneEntry()
{
    QVERIFY(touch(m_current->path(), QStringLiteral("2025_03_07.db")));
    QVERIFY(touch(m_current->path(), QStringLiteral("2025_03_06.db")));
    QVERIFY(touch(m_application->path(), QStringLiteral("2025_03_07.db")));

    QCOMPARE(describe(listJobDatabasesIn(m_folders, QDate(2025, 3, 7)), m_folders),
             QStringList{ "2025_03_07.db@0" });
    QVERIFY(listJobDatabasesIn(m_folders, QDate(2025, 3, 8)).isEmpty());
    // Two, not three, because 7 March is still merged from both folders.
    QCOMPARE(listJobDatabasesIn(m_folders, QDate(2025, 2, 30)).size(), 2); // invalid: no filter
}

void TestJobDatabaseCatalogue::publicListingSearchesTheCurrentFolder()
{
    testsupport::TempWorkDir work;
    QVERIFY(work.isValid());
    QVERIFY(touch(work.path(), QStringLiteral("2025_03_06.db")));
    QVERIFY(touch(work.path(), QStringLiteral("2025_03_07.db")));
    const QDir dir(work.path());
    const QStringList expected{ dir.absoluteFilePath(QStringLiteral("2025_03_07.db")),
                                dir.absoluteFilePath(QStringLiteral("2025_03_06.db")) };
    QCOMPARE(jobDatabasePaths(), expected);
    const QList<JobDatabaseFile> day = listJobDatabases(QDate(2025, 3, 6));
    QCOMPARE(day.size(), 1);
    QCOMPARE(day.first().filePath, expected.last());
}

void TestJobDatabaseCatalogue::todayPathIsEmptyUntilTheFileExists()
{
    testsupport::TempWorkDir work;
    QVERIFY(work.isValid());
    const QString name = todayJobDatabaseFileName();
    QCOMPARE(QDate::fromString(name, QStringLiteral("yyyy_MM_dd'.db'")), QDate::currentDate());
    // Asked before and after the file is made: the first empty answer must not be kept, or the
    // check after touch() would fail.
    QCOMPARE(todayJobDatabasePath(), QString());
    QVERIFY(touch(work.path(), name));
    QCOMPARE(todayJobDatabasePath(), QDir(work.path()).absoluteFilePath(name));
    QVERIFY(QFileInfo(todayJobDatabasePath()).isAbsolute());
}

QTEST_GUILESS_MAIN(TestJobDatabaseCatalogue)
#include "tst_jobdatabasecatalogue.moc"
