/*
 * Checks the status line and the display names that tell a user which EDIABAS implementation is
 * chosen and which one is loaded. statusLine_data() lists situations as table rows, and Qt Test
 * runs statusLine() once per row. Each run fetches the columns by name, lets module() describe the
 * loaded library and compares the text and style returned by compute(). The description is made up
 * from a number and a path, so the test code loads no library itself.
 */
#include "ediabas/ediabasimplementationstatus.h"

#include <QTest>

using namespace EdiabasImplementationStatus;

namespace {

// A negative number stands for "nothing loaded" and becomes the unknown implementation. Zero still
// counts as loaded, which lets a row describe a library that is present but not recognised.
EdiabasLoader::ModuleInfo module(int implementation, const QString& path)
{
    EdiabasLoader::ModuleInfo info;
    info.loaded = implementation >= 0;
    info.implementation
        = implementation < 0 ? EdiabasLoader::kImplementationUnknown : implementation;
    info.path = path;
    return info;
}

} // namespace

class TestEdiabasImplementationStatus : public QObject
{
    Q_OBJECT
private slots:
    void statusLine_data();
    void statusLine();
    void displayNames();
};

void TestEdiabasImplementationStatus::statusLine_data()
{
    // Each row must stream its values in this column order and with these types. The style travels
    // as an int, which Qt Test can store and print without further registration.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("storedImpl");
    QTest::addColumn<QString>("storedPath");
    QTest::addColumn<QString>("pendingPath");
    QTest::addColumn<int>("loadedImpl"); // -1: nothing loaded
    QTest::addColumn<QString>("loadedPath");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");

    const int muted = int(Style::Muted);
    const int warning = int(Style::Warning);
    const int unchanged = int(Style::Unchanged);
    const QString lib = QStringLiteral("/opt/kovr0/api64.dll");
    const QString bmwA = QStringLiteral("/ediabas/a/api64.dll");
    const QString bmwB = QStringLiteral("/ediabas/b/api64.dll");

    QTest::newRow("EdiabasLib loaded, nothing stored, BMW chosen")
        << "bmw"
        << ""
        << ""
        << "" << 2 << lib << "EdiabasLib is loaded now. Apply, then restart Kovr0 to switch."
        << warning;
    // With the choice already stored, only the restart is left, so "Apply" drops out of the text.
    QTest::newRow("the same after Apply")
        << "bmw"
        << "bmw"
        << ""
        << "" << 2 << lib << "EdiabasLib is loaded now. Restart Kovr0 to switch." << warning;
    QTest::newRow("nothing loaded, a change") << "bmw"
                                              << ""
                                              << ""
                                              << "" << -1 << ""
                                              << "Apply to save." << muted;
    // An empty stored implementation counts as "ediabaslib", so selecting that is no change.
    QTest::newRow("nothing loaded, back at the stored choice") << "ediabaslib"
                                                               << ""
                                                               << ""
                                                               << "" << -1 << ""
                                                               << "" << unchanged;
    QTest::newRow("stored in capitals counts as the same choice") << "bmw"
                                                                  << "BMW"
                                                                  << ""
                                                                  << "" << -1 << ""
                                                                  << "" << unchanged;
    // Removing "//" and "/./" and ignoring case makes both paths /ediabas/a/api64.dll, hence no
    // change.
    QTest::newRow("pending path differs only in case and separators")
        << "bmw"
        << "bmw"
        << "/Ediabas/A/api64.dll"
        << "/ediabas//./a/API64.dll" << -1 << ""
        << "" << unchanged;
    QTest::newRow("pending path really differs") << "bmw"
                                                 << "bmw" << bmwA << bmwB << -1 << ""
                                                 << "Apply to save." << muted;
    // The implementation matches but the path does not. The text names the loaded library's folder
    // without the file name, then the chosen file in full.
    QTest::newRow("BMW loaded from one folder, another chosen")
        << "bmw"
        << "bmw" << bmwA << bmwB << 1 << bmwA
        << "BMW EDIABAS from " + QStringLiteral("/ediabas/a")
            + " is loaded now. Apply, then restart Kovr0 to switch.\nChosen: " + bmwB
        << warning;
    QTest::newRow("BMW loaded and chosen from its own folder")
        << "bmw"
        << "bmw" << bmwA << bmwA << 1 << bmwA << "" << unchanged;
    // The muted text comes from the unsaved choice alone; implementation 0 adds no restart
    // warning.
    QTest::newRow("unknown library never mismatches")
        << "bmw"
        << ""
        << ""
        << "" << 0 << lib << "Apply to save." << muted;
    // Here the implementations differ, so the text leaves out the folder and the "Chosen" line.
    QTest::newRow("BMW loaded, EdiabasLib chosen")
        << "ediabaslib"
        << "bmw" << bmwA << bmwA << 1 << bmwA
        << "BMW EDIABAS is loaded now. Apply, then restart Kovr0 to switch." << warning;
}

void TestEdiabasImplementationStatus::statusLine()
{
    QFETCH(QString, selected);
    QFETCH(QString, storedImpl);
    QFETCH(QString, storedPath);
    QFETCH(QString, pendingPath);
    QFETCH(int, loadedImpl);
    QFETCH(QString, loadedPath);
    QFETCH(QString, text);
    QFETCH(int, style);
    const Line line = compute(
        { selected, storedImpl, storedPath, pendingPath, module(loadedImpl, loadedPath) });
    QCOMPARE(line.text, text);
    QCOMPARE(int(line.style), style);
}

void TestEdiabasImplementationStatus::displayNames()
{
    QCOMPARE(implementationDisplayName(1), QStringLiteral("BMW EDIABAS"));
    QCOMPARE(implementationDisplayName(2), QStringLiteral("EdiabasLib"));
    // An unlisted number is shown as "Unknown", whereas an unrecognised selection string falls
    // back to the name of the default choice.
    QCOMPARE(implementationDisplayName(7), QStringLiteral("Unknown"));
    QCOMPARE(selectedDisplayName(QStringLiteral("foo")), QStringLiteral("EdiabasLib"));
}

// compute() is tested without widgets, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestEdiabasImplementationStatus)
#include "tst_ediabasimplementationstatus.moc"
