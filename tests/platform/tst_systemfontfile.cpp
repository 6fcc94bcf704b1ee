/*
 * Checks how a font is traced to its file and how the file name for a copy is built from the
 * family name. The naming rows are plain text comparisons. The lookup rows build a QFont and
 * expect the file of that very face, so outside Windows they need the DejaVu fonts installed. A
 * font without a family must give an empty path.
 */
#include "platform/systemfontfile.h"

#include <QFileInfo>
#include <QFont>
#include <QTest>

class TestSystemFontFile : public QObject
{
    Q_OBJECT
private slots:
    void copyNameReplacesBlanks_data();
    void copyNameReplacesBlanks();
    void findsTheFileOfTheMatchingFace_data();
    void findsTheFileOfTheMatchingFace();
    void familyWithoutNameHasNoFile();
};

void TestSystemFontFile::copyNameReplacesBlanks_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("name");
    QTest::newRow("two words") << "Segoe UI"
                               << "kovra_nano_Segoe_UI.ttf";
    QTest::newRow("one word") << "Roboto"
                              << "kovra_nano_Roboto.ttf";
    // Two blanks in a row become two underscores; runs are not merged.
    QTest::newRow("every blank") << "A B  C"
                                 << "kovra_nano_A_B__C.ttf";
    // A family is a name, never a path out of the temporary folder.
    QTest::newRow("separators") << "../x/y\\z"
                                << "kovra_nano_.._x_y_z.ttf";
}

void TestSystemFontFile::copyNameReplacesBlanks()
{
    QFETCH(QString, family);
    QFETCH(QString, name);
    // Dots stay while both kinds of slash are replaced, so "../x/y\z" turns into ".._x_y_z" and
    // remains a single file name.
    QCOMPARE(systemFontCopyFileName(family), name);
}

void TestSystemFontFile::findsTheFileOfTheMatchingFace_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("fileName");
    // Faces of Debian's fonts-dejavu-core.
    QTest::newRow("regular") << "DejaVu Sans" << int(QFont::Normal) << false << "DejaVuSans.ttf";
    QTest::newRow("bold") << "DejaVu Sans" << int(QFont::Bold) << false << "DejaVuSans-Bold.ttf";
    // The italic request is met by a face whose file is called Oblique.
    QTest::newRow("italic") << "DejaVu Sans" << int(QFont::Normal) << true
                            << "DejaVuSans-Oblique.ttf";
    QTest::newRow("fixed pitch") << "DejaVu Sans Mono" << int(QFont::Normal) << false
                                 << "DejaVuSansMono.ttf";
}

void TestSystemFontFile::findsTheFileOfTheMatchingFace()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows branch reads fonts through GDI");
#endif
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(QString, fileName);
    QFont font(family, 10, weight, italic);
    const QString path = extractSystemFontFile(font);
    // Just the file name is compared, because the font folder depends on the system.
    QCOMPARE(QFileInfo(path).fileName(), fileName);
    QVERIFY(QFileInfo(path).isAbsolute());
    // Used where it lies: nothing is written to the temporary folder.
    QVERIFY(!path.contains(QStringLiteral("kovra_nano_")));
}

void TestSystemFontFile::familyWithoutNameHasNoFile()
{
    QFont font;
    // A default QFont can carry the application's family, so both the list and the single name are
    // cleared.
    font.setFamilies({});
    font.setFamily(QString());
    QCOMPARE(extractSystemFontFile(font), QString());
}

QTEST_GUILESS_MAIN(TestSystemFontFile)
#include "tst_systemfontfile.moc"
