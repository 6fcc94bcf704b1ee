/*
 * Checks how style sheet files are listed, named in menus and read, then applies the shipped ones
 * to real widgets. The tests that need files of their own write them to a fresh temporary
 * directory, so they share nothing on disk. The last test instead reads the source tree named by
 * an environment variable and changes the style sheet of the whole application, which it clears
 * when done.
 */
#include "shell/stylesheetfiles.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

class TestStyleSheetFiles : public QObject
{
    Q_OBJECT
private slots:
    void listsSheetFilesSortedIgnoringCase_data();
    void listsSheetFilesSortedIgnoringCase();
    void menuTextKeepsAmpersands_data();
    void menuTextKeepsAmpersands();
    void readsTheWholeFileAsUtf8();
    void unreadableFileLeavesTheTextAlone();
    void shippedSheetsParse();
};

void TestStyleSheetFiles::listsSheetFilesSortedIgnoringCase_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<QStringList>("names");
    // Plain code point order would put "Dark Blue" before "b", so the expected list shows that
    // case is ignored. The folder "x.qss" has the right suffix but is not a file, and "c.qss.bak"
    // only contains the suffix.
    QTest::newRow("files only, any case")
        << QStringList{ "Dark Blue.qss", "b.qss", "A.qss", "notes.txt", "c.qss.bak" }
        << QStringList{ "x.qss" } << true << QStringList{ "A", "b", "Dark Blue" };
    QTest::newRow("no folder") << QStringList{} << QStringList{} << false << QStringList{};
    QTest::newRow("empty folder") << QStringList{} << QStringList{} << true << QStringList{};
    // The listed name keeps its single ampersand; doubling is left to menuText().
    QTest::newRow("ampersand") << QStringList{ "Rock & Roll.qss" } << QStringList{} << true
                               << QStringList{ "Rock & Roll" };
}

void TestStyleSheetFiles::listsSheetFilesSortedIgnoringCase()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(bool, folderExists);
    QFETCH(QStringList, names);
    QTemporaryDir work;
    const QString themes = work.filePath(QStringLiteral("themes"));
    // A row without the folder must also leave files and folders empty, because mkpath() below
    // would create the missing parent.
    if (folderExists)
        QVERIFY(QDir().mkpath(themes));
    for (const QString& folder : folders)
        QVERIFY(QDir(themes).mkpath(folder));
    for (const QString& file : files)
        QVERIFY(testsupport::writeBytes(QDir(themes).filePath(file), "QWidget {}"));

    const QList<StyleSheetFiles::Entry> entries = StyleSheetFiles::list(themes);
    QStringList listed;
    for (const StyleSheetFiles::Entry& entry : entries) {
        listed << entry.name;
        // The name is the file name less its suffix and nothing else, so adding ".qss" must lead
        // back to the same path.
        QCOMPARE(entry.path, QDir(themes).filePath(entry.name + QStringLiteral(".qss")));
    }
    QCOMPARE(listed, names);
}

void TestStyleSheetFiles::menuTextKeepsAmpersands_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Dark Blue"
                           << "Dark Blue";
    QTest::newRow("one") << "Rock & Roll"
                         << "Rock && Roll";
    // Each ampersand is doubled on its own, even next to another: the three in "&A&&B" become six.
    // In a menu a single one would vanish and make the next letter a shortcut.
    QTest::newRow("leading and doubled") << "&A&&B"
                                         << "&&A&&&&B";
}

void TestStyleSheetFiles::menuTextKeepsAmpersands()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(StyleSheetFiles::menuText(name), text);
    // What a menu shows, and no shortcut letter.
    QCOMPARE(QKeySequence::mnemonic(text), QKeySequence());
}

void TestStyleSheetFiles::readsTheWholeFileAsUtf8()
{
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("Ü.qss"));
    // The ü takes two bytes in UTF-8, so reading the file as Latin-1 would give two characters and
    // fail the comparison. The file's own name is outside ASCII too.
    const QString sheet = QStringLiteral("/* Grün */\nQLabel { color: #ff0000; }\n");
    QVERIFY(testsupport::writeBytes(path, sheet.toUtf8()));
    QString text;
    QVERIFY(StyleSheetFiles::read(path, &text));
    QCOMPARE(text, sheet);
}

void TestStyleSheetFiles::unreadableFileLeavesTheTextAlone()
{
    QTemporaryDir work;
    QString text = QStringLiteral("kept");
    QVERIFY(!StyleSheetFiles::read(work.filePath(QStringLiteral("gone.qss")), &text));
    // The path exists but is a directory, which fails differently from the missing file above.
    // After both failures the caller's string must be as it was.
    QVERIFY(!StyleSheetFiles::read(work.path(), &text));
    QCOMPARE(text, QStringLiteral("kept"));
}

void TestStyleSheetFiles::shippedSheetsParse()
{
    const QList<StyleSheetFiles::Entry> shipped
        = StyleSheetFiles::list(qEnvironmentVariable("KOVR0_SOURCE_DIR") + "/themes");
    // Also guards the loop: with a wrong or unset variable the list would be empty and the test
    // would pass without parsing a sheet.
    QVERIFY(shipped.size() >= 2);
    // Qt only warns about a sheet it cannot parse, once a widget is polished with it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("stylesheet"),
                                            QRegularExpression::CaseInsensitiveOption));
    for (const StyleSheetFiles::Entry& entry : shipped) {
        QString sheet;
        QVERIFY2(StyleSheetFiles::read(entry.path, &sheet), qPrintable(entry.path));
        // Set on the application, so it reaches every widget made below, and each round replaces
        // the sheet of the one before.
        qApp->setStyleSheet(sheet);
        QWidget window;
        new QPushButton(QStringLiteral("OK"), &window);
        new QTableWidget(2, 2, &window);
        // The window is never shown, and showing is what normally polishes widgets, so it is done
        // by hand. The search for children also finds the table's inner parts, such as its
        // headers.
        window.ensurePolished();
        for (QWidget* child : window.findChildren<QWidget*>())
            child->ensurePolished();
    }
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestStyleSheetFiles)
#include "tst_stylesheetfiles.moc"
