/*
 * Drives TranslationViewrForm and the TranslationTableView inside it over a small tab-separated
 * table on disk. The form loads the table while it is being built, so init() writes the file and
 * sets up the box answerer beforehand. Tests edit cells through the shown model, filter, sort and
 * save, then check the status line, the Save button, the modified count and the bytes of the file.
 * Source rows are numbered in file order, whatever order the view shows.
 */
#include "support/filesizelimit.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"
#include "translation/ui/translationtableview.h"
#include "translation/ui/translationviewrform.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

// Relative to the work folder, which init() makes anew for each test.
constexpr char kTable[] = "translations/jobs_all_en_EN.txt";

// A comment line and a blank line that are no records, a record with a fourth field and one
// with a Windows line end.
const QByteArray kFixture = "# job texts, kept by hand\n"
                            "\n"
                            "STAT_OEL_TEMP_WERT\tRES_L\tOil temperature\tchecked 2024\n"
                            "STAT_DREHZAHL\tRES_L\tEngine speed\n"
                            "STEUERN_ZV\tJOB_S\tCentral locking\r\n";

} // namespace

class TestTranslationTableView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadsTheRecordsOnly();
    void secondEditOfARowCountsOnce();
    void filterAppliesOnApplyOrReturnOnly_data();
    void filterAppliesOnApplyOrReturnOnly();
    void saveKeepsFileOrderAndEveryOtherLine();
    void failedSaveKeepsTheFileAndTheEdits();
    void missingFileSaysSoAndOffersNoSave();

private:
    // Changes the source row's translation as an edit in the view does.
    void edit(int sourceRow, const QString& text);
    template<typename W> W* child(const char* name) const
    {
        return m_form->findChild<W*>(QString::fromLatin1(name));
    }
    QString status() const { return child<QLabel>("lblStatus")->text(); }

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<TranslationViewrForm> m_form;
    // Owned by m_form, so it is valid only between init() and cleanup().
    TranslationTableView* m_view = nullptr;
};

void TestTranslationTableView::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    m_answerer = std::make_unique<ModalAnswerer>();
    // One test needs the table to be missing, and the form is built before its body runs, so the
    // choice has to be made here. The text must match the name of that slot exactly.
    if (QByteArray(QTest::currentTestFunction()) != "missingFileSaysSoAndOffersNoSave")
        QVERIFY(!m_work->writeFile(QString::fromLatin1(kTable), kFixture).isEmpty());
    m_form = std::make_unique<TranslationViewrForm>();
    m_view = child<TranslationTableView>("tableView");
    QVERIFY(m_view);
}

void TestTranslationTableView::cleanup()
{
    // Taken down in reverse: the form first, while its files and the answerer are still there.
    m_form.reset();
    m_answerer.reset();
    m_work.reset();
}

// Finds the shown row by its key, since sorting and filtering move rows. Source row 1 is
// STAT_DREHZAHL wherever it stands. A failed check leaves only this helper, not the test that
// called it.
void TestTranslationTableView::edit(int sourceRow, const QString& text)
{
    QAbstractItemModel* shown = m_view->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex key = shown->index(row, 0);
        if (key.data().toString()
            == QStringList{ "STAT_OEL_TEMP_WERT", "STAT_DREHZAHL", "STEUERN_ZV" }[sourceRow]) {
            // Only column 2, the translation, may be changed; the key must be read-only.
            QVERIFY(shown->flags(shown->index(row, 2)) & Qt::ItemIsEditable);
            QVERIFY(!(shown->flags(key) & Qt::ItemIsEditable));
            QVERIFY(shown->setData(shown->index(row, 2), text));
            // Leaves at once, as the new text may have moved the row in a sorted or filtered view.
            return;
        }
    }
    QFAIL("row not shown");
}

void TestTranslationTableView::loadsTheRecordsOnly()
{
    QVERIFY2(m_answerer->boxes().isEmpty(), qPrintable(m_answerer->summary()));
    // Five lines in the file, three of them records.
    QCOMPARE(m_view->loadedRowCount(), 3);
    QAbstractItemModel* shown = m_view->model();
    QCOMPARE(shown->rowCount(), 3);
    QCOMPARE(shown->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Translation"));
    QCOMPARE(m_view->filePath(), m_work->filePath(QString::fromLatin1(kTable)));
    QCOMPARE(status(),
             QStringLiteral("File: jobs_all_en_EN.txt  |  Folder: %1  |  Total rows: 3  "
                            "|  Visible: 3")
                 .arg(m_work->filePath(QStringLiteral("translations"))));
    // Nothing has been edited yet, so there is nothing to save.
    QVERIFY(!child<QPushButton>("btnSave")->isEnabled());
}

void TestTranslationTableView::secondEditOfARowCountsOnce()
{
    QSignalSpy dirty(m_view, &TranslationTableView::dirtyStateChanged);
    edit(1, QStringLiteral("Revolutions"));
    edit(1, QStringLiteral("Engine revolutions"));
    // The second edit of the same row adds no modified row and sends no signal. Editing another
    // row does both, so the signal follows the count and not just the change from clean to
    // modified.
    QCOMPARE(dirty.size(), 1);
    QCOMPARE(m_view->modifiedRowCount(), 1);
    QVERIFY(status().endsWith(QStringLiteral("|  Visible: 3  |  Modified: 1")));
    QVERIFY(child<QPushButton>("btnSave")->isEnabled());
    edit(2, QStringLiteral("Locks"));
    QCOMPARE(dirty.size(), 2);
    QCOMPARE(m_view->modifiedRowCount(), 2);
}

void TestTranslationTableView::filterAppliesOnApplyOrReturnOnly_data()
{
    QTest::addColumn<bool>("withReturn");
    QTest::newRow("Apply") << false;
    QTest::newRow("Return") << true;
}

void TestTranslationTableView::filterAppliesOnApplyOrReturnOnly()
{
    QFETCH(bool, withReturn);
    auto* line = child<QLineEdit>("lineEdit");
    // Matches the key of one record and, in other letters, the translation of another.
    QTest::keyClicks(line, QStringLiteral("stat_.*temp|LOCKING"));
    // Typing alone must not filter yet: all three rows are still there.
    QCOMPARE(m_view->visibleRowCount(), 3);
    QVERIFY(status().endsWith(QStringLiteral("Visible: 3")));
    if (withReturn)
        QTest::keyClick(line, Qt::Key_Return);
    else
        child<QPushButton>("pushButton")->click();
    // The text is a regular expression that ignores case: "stat_.*temp" fits the key
    // STAT_OEL_TEMP_WERT and "LOCKING" the text "Central locking". STAT_DREHZAHL has no "temp"
    // after its "STAT_", so it drops out.
    QCOMPARE(m_view->visibleRowCount(), 2);
    QAbstractItemModel* shown = m_view->model();
    QStringList keys;
    for (int row = 0; row < shown->rowCount(); ++row)
        keys << shown->index(row, 0).data().toString();
    // The order of the rows is not the point here, so it is taken out of the comparison.
    keys.sort();
    QCOMPARE(keys, (QStringList{ "STAT_OEL_TEMP_WERT", "STEUERN_ZV" }));
    QVERIFY(status().endsWith(QStringLiteral("Total rows: 3  |  Visible: 2")));
}

void TestTranslationTableView::saveKeepsFileOrderAndEveryOtherLine()
{
    // Sorted by translation, "Central locking" comes first and the file's last record moves to the
    // top. Saving in view order would show up in the bytes below.
    m_view->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(m_view->model()->index(0, 0).data().toString(), QStringLiteral("STEUERN_ZV"));
    edit(0, QStringLiteral("Oil temp."));
    // Created after the edit, so it counts only the signal sent by the save.
    QSignalSpy dirty(m_view, &TranslationTableView::dirtyStateChanged);
    child<QPushButton>("btnSave")->click();
    // Saving used to write the records alone, three fields each, dropping the comment, the
    // blank line and the fourth field.
    QCOMPARE(testsupport::readBytes(m_work->filePath(QString::fromLatin1(kTable))),
             testsupport::writtenLineEnds("# job texts, kept by hand\n"
                                          "\n"
                                          "STAT_OEL_TEMP_WERT\tRES_L\tOil temp.\tchecked 2024\n"
                                          "STAT_DREHZAHL\tRES_L\tEngine speed\n"
                                          "STEUERN_ZV\tJOB_S\tCentral locking\n"));
    QCOMPARE(dirty.size(), 1);
    QCOMPARE(m_view->modifiedRowCount(), 0);
    QVERIFY(!child<QPushButton>("btnSave")->isEnabled());
    QVERIFY(!status().contains(QStringLiteral("Modified")));
    // The box may open after the click has returned, so it is waited for.
    QTRY_COMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().first().title, QStringLiteral("Save"));
    QCOMPARE(m_answerer->boxes().first().text,
             QStringLiteral("Translations saved successfully.\nUse Translation Manager to "
                            "regenerate .po / .qm files."));
}

void TestTranslationTableView::failedSaveKeepsTheFileAndTheEdits()
{
    edit(1, QStringLiteral("Revolutions"));
    // Starts as true, so that only a save() that reports failure can pass the check below.
    bool saved = true;
    {
        // Shorter than the table: the write stops part way, as on a full disk.
        const testsupport::FileSizeLimit limit(40);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        saved = m_view->save();
    }
    QVERIFY(!saved);
    // A failed save used to leave the table cut off where the write stopped.
    QCOMPARE(testsupport::readBytes(m_work->filePath(QString::fromLatin1(kTable))), kFixture);
    // The edit is still counted and Save still enabled, so the user can try again without typing
    // it anew.
    QCOMPARE(m_view->modifiedRowCount(), 1);
    QVERIFY(child<QPushButton>("btnSave")->isEnabled());
    QTRY_COMPARE(m_answerer->boxes().size(), 1);
    const testsupport::AnsweredBox box = m_answerer->boxes().first();
    QCOMPARE(box.title, QStringLiteral("Save Error"));
    QVERIFY(box.warning);
    QVERIFY2(box.text.contains(m_view->filePath()), qPrintable(box.text));
}

void TestTranslationTableView::missingFileSaysSoAndOffersNoSave()
{
    // The box was raised while init() built the form, so there is no need to wait for it.
    QCOMPARE(m_answerer->boxes().size(), 1);
    const testsupport::AnsweredBox box = m_answerer->boxes().first();
    QCOMPARE(box.title, QStringLiteral("error"));
    QVERIFY2(box.text.endsWith(QLatin1Char('\n') + m_work->filePath(QString::fromLatin1(kTable))),
             qPrintable(box.text));
    QCOMPARE(status(), QStringLiteral("No translation file loaded."));
    QVERIFY(!child<QPushButton>("btnSave")->isEnabled());
    QCOMPARE(m_view->model()->rowCount(), 0);
    // Saving with no table loaded must fail and must not leave a new, empty file behind.
    QVERIFY(!m_view->save());
    QVERIFY(!QFile::exists(m_work->filePath(QString::fromLatin1(kTable))));
}

QTEST_MAIN(TestTranslationTableView)
#include "tst_translationtableview.moc"
