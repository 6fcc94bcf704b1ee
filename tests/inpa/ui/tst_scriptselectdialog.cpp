#include "inpa/ui/scriptselectdialog.h"
#include "inpaengine/src/inpa_instance.h"
#include "inpaengine/src/script_select_file.h"
#include "support/tempworkdir.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// No ROOT group, so the parser makes one; E46_MOTOR_DME hangs two levels below E46.
constexpr char kSeriesList[] = "[E46]\n"
                               "DESCRIPTION=E46 3 series\n"
                               "ENTRY=,\n"
                               "ENTRY=ghost,Gone script\n"
                               "ENTRY=abs,ABS brakes\n"
                               "ENTRY=dme\n"
                               "[E46_MOTOR]\n"
                               "ENTRY=dme,Engine\n"
                               "[E46_MOTOR_DME]\n"
                               "DESCRIPTION=DME variants\n"
                               "[E39]\n"
                               "ENTRY=ews,Immobiliser\n";

QStringList texts(const QListWidget& list)
{
    QStringList result;
    for (int row = 0; row < list.count(); ++row)
        result << list.item(row)->text();
    return result;
}

} // namespace

class TestScriptSelectDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void groupsAreListedDepthFirst_data();
    void groupsAreListedDepthFirst();
    void groupShowsItsScriptsSeparatorsAndMissingOnes();
    void firstStartEntersTheScriptListSecondStartsTheScript_data();
    void firstStartEntersTheScriptListSecondStartsTheScript();
    void activatingARowStartsItButNotAMissingOne();
    void abortingLeavesNoPath_data();
    void abortingLeavesNoPath();

private:
    Inpa::ScriptSelectFile readList(const QByteArray& text, bool* ok);
    QString script(const char* name) const { return m_installation->findScript(name); }

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<Inpa::InpaInstance> m_installation;
};

void TestScriptSelectDialog::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    for (const char* name :
         { "CFGDAT/INPA.INI", "SGDAT/ABS.IPO", "SGDAT/dme.ipo", "SGDAT/Ews.Ipo" })
        QVERIFY(!m_work->writeFile(QStringLiteral("inpa/") + name, "x").isEmpty());
    m_installation = Inpa::InpaInstance::load(m_work->filePath(QStringLiteral("inpa")));
    QVERIFY(m_installation);
}

Inpa::ScriptSelectFile TestScriptSelectDialog::readList(const QByteArray& text, bool* ok)
{
    return Inpa::ScriptSelectFile::readFile(
        m_work->writeFile(QStringLiteral("inpa/CFGDAT/E46.ENG"), text), ok);
}

void TestScriptSelectDialog::groupsAreListedDepthFirst_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("made root") << QByteArray(kSeriesList)
                               << QStringList{ "ROOT", "  E46 3 series", "    E46_MOTOR",
                                               "      DME variants", "  E39" };
    QTest::newRow("own root described")
        << QByteArray("[E39]\n[ROOT]\nDESCRIPTION=All series\n[E39_KOMBI]\n")
        << QStringList{ "All series", "  E39", "    E39_KOMBI" };
    QTest::newRow("empty file") << QByteArray() << QStringList{ "ROOT" };
}

void TestScriptSelectDialog::groupsAreListedDepthFirst()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, rows);
    bool ok = false;
    const Inpa::ScriptSelectFile file = readList(list, &ok);
    QVERIFY(ok);
    ScriptSelectDialog dialog(*m_installation, file, QStringLiteral("E46.ENG"));
    QCOMPARE(
        dialog.windowTitle(),
        QStringLiteral("Script selection (<TAB> to change listbox, <ESC> to abort) - E46.ENG"));
    auto* groups = dialog.findChild<QListWidget*>(QStringLiteral("lstGroups"));
    auto* scripts = dialog.findChild<QListWidget*>(QStringLiteral("lstScripts"));
    QVERIFY(groups && scripts);
    QCOMPARE(texts(*groups), rows);
    QCOMPARE(groups->currentRow(), 0);
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(groups));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QListWidget* view : { groups, scripts }) {
        QCOMPARE(view->font().family(), fixed.family());
        QCOMPARE(view->font().pointSize(), 10);
    }
}

void TestScriptSelectDialog::groupShowsItsScriptsSeparatorsAndMissingOnes()
{
    bool ok = false;
    const Inpa::ScriptSelectFile file = readList(kSeriesList, &ok);
    QVERIFY(ok);
    ScriptSelectDialog dialog(*m_installation, file, QStringLiteral("E46"));
    auto* groups = dialog.findChild<QListWidget*>(QStringLiteral("lstGroups"));
    auto* scripts = dialog.findChild<QListWidget*>(QStringLiteral("lstScripts"));
    QCOMPARE(scripts->count(), 0);

    groups->setCurrentRow(1);
    QCOMPARE(texts(*scripts),
             QStringList({ "", "Gone script  (ghost.IPO missing)", "ABS brakes", "dme" }));
    const QListWidgetItem* separator = scripts->item(0);
    QCOMPARE(separator->flags(), Qt::NoItemFlags);
    QCOMPARE(separator->sizeHint().height(), 6);
    const QListWidgetItem* missing = scripts->item(1);
    QCOMPARE(missing->flags(), Qt::NoItemFlags);
    QCOMPARE(missing->toolTip(), QString());
    QCOMPARE(scripts->item(2)->toolTip(), script("abs"));
    QVERIFY(scripts->item(2)->flags().testFlag(Qt::ItemIsEnabled));
    QCOMPARE(scripts->item(3)->toolTip(), script("dme"));

    // A new group replaces the scripts; a group without entries leaves none.
    groups->setCurrentRow(4);
    QCOMPARE(texts(*scripts), QStringList{ "Immobiliser" });
    groups->setCurrentRow(3);
    QCOMPARE(scripts->count(), 0);
}

void TestScriptSelectDialog::firstStartEntersTheScriptListSecondStartsTheScript_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Return") << false;
    QTest::newRow("Start button") << true;
}

void TestScriptSelectDialog::firstStartEntersTheScriptListSecondStartsTheScript()
{
    QFETCH(bool, byButton);
    bool ok = false;
    const Inpa::ScriptSelectFile file = readList(kSeriesList, &ok);
    QVERIFY(ok);
    ScriptSelectDialog dialog(*m_installation, file, QStringLiteral("E46"));
    dialog.show();
    auto* groups = dialog.findChild<QListWidget*>(QStringLiteral("lstGroups"));
    auto* scripts = dialog.findChild<QListWidget*>(QStringLiteral("lstScripts"));
    QPushButton* start = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QCOMPARE(start->text(), QStringLiteral("Start"));
    const auto pressStart = [&] {
        if (byButton)
            QTest::mouseClick(start, Qt::LeftButton);
        else
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    };

    QTest::keyClick(groups, Qt::Key_Down);
    QCOMPARE(groups->currentRow(), 1);
    pressStart();
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(scripts));
    // The separator and the missing script above it cannot be chosen.
    QCOMPARE(scripts->currentRow(), 2);
    QVERIFY(dialog.selectedPath.isEmpty());

    QTest::keyClick(scripts, Qt::Key_Down);
    QCOMPARE(scripts->currentRow(), 3);
    pressStart();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.selectedPath, script("dme"));
}

void TestScriptSelectDialog::activatingARowStartsItButNotAMissingOne()
{
    bool ok = false;
    const Inpa::ScriptSelectFile file = readList(kSeriesList, &ok);
    QVERIFY(ok);
    ScriptSelectDialog dialog(*m_installation, file, QStringLiteral("E46"));
    dialog.show();
    auto* groups = dialog.findChild<QListWidget*>(QStringLiteral("lstGroups"));
    auto* scripts = dialog.findChild<QListWidget*>(QStringLiteral("lstScripts"));
    groups->setCurrentRow(1);
    // A widget's double click arrives after the press and release of its first click.
    const auto doubleClick = [scripts](int row) {
        const QPoint at = scripts->visualItemRect(scripts->item(row)).center();
        QTest::mouseClick(scripts->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(scripts->viewport(), Qt::LeftButton, {}, at);
    };

    doubleClick(1);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.selectedPath.isEmpty());

    doubleClick(2);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedPath, script("abs"));
}

void TestScriptSelectDialog::abortingLeavesNoPath_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Escape") << false;
    QTest::newRow("Cancel") << true;
}

void TestScriptSelectDialog::abortingLeavesNoPath()
{
    QFETCH(bool, byButton);
    bool ok = false;
    const Inpa::ScriptSelectFile file = readList(kSeriesList, &ok);
    QVERIFY(ok);
    ScriptSelectDialog dialog(*m_installation, file, QStringLiteral("E46"));
    dialog.show();
    auto* scripts = dialog.findChild<QListWidget*>(QStringLiteral("lstScripts"));
    dialog.findChild<QListWidget*>(QStringLiteral("lstGroups"))->setCurrentRow(1);
    scripts->setCurrentRow(2);
    if (byButton)
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    else
        QTest::keyClick(scripts, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.selectedPath.isEmpty());
}

QTEST_MAIN(TestScriptSelectDialog)
#include "tst_scriptselectdialog.moc"
