/*
 * Checks the table in which job results are picked for logging: which results get a row, how CSV
 * headings are worded, how presets from a JSON file set the ticks, and how the space key and the
 * filter act. Most checks read the item model, whose row numbers ignore the filter; selection and
 * filtering go through the view's own model. The settings and the temporary work directory are set
 * up once and shared, while the view is rebuilt with the same jobs before each test and each data
 * row.
 */
#include "datalog/resultssettings.h"
#include "jobs/cjob.h"
#include "plots/ui/loggingresulttableview.h"
#include "shell/appsettings.h"
#include "support/tempworkdir.h"

#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

namespace {

CJobResult result(const char* name, const char* display = "", const char* unit = "",
                  double value = 0)
{
    CJobResult r;
    r.name = name;
    r.displayName = display;
    r.unit = unit;
    r.realValue = value;
    return r;
}

CJob job(const char* ecu, const char* name, const QList<CJobResult>& results)
{
    CJob j(ecu, name);
    for (const CJobResult& r : results)
        j.addResult(r);
    return j;
}

// Rows: DME speed, DME rpm, EGS speed. The third job shows nothing.
QList<CJob> demoJobs()
{
    // Results ending in _EINH or _INFO are expected to get no row, although the patterns set in
    // initTestCase do not match them. Two jobs share the name STAT_SPEED_WERT and the label "Road
    // speed", which the heading and preset tests rely on.
    return {
        job("DME", "STATUS_MOTOR",
            { result("STAT_SPEED_WERT", "Road speed", "km/h", 12.3456789),
              result("STAT_SPEED_EINH", "", "", 0), result("_TEL_ANTWORT"),
              result("STAT_RPM", "Engine speed", "rpm", 800) }),
        job("EGS", "STATUS_GEAR",
            { result("SECRET_KEY"), result("STAT_SPEED_WERT", "Road speed", "", 3),
              result("STAT_GEAR_INFO") }),
        job("X", "ONLY_HIDDEN", { result("_TEL_A"), result("B_EINH"), result("C_INFO") }),
    };
}

// The three entries of "speeds" cover three cases: an exact match, a match in job and result but
// not in ECU, and a result that no job offers. "none" is a set without entries.
const QByteArray kPresets = R"({
 "loggingSets": {
  "speeds": [
   { "ecu": "DME", "job": "STATUS_MOTOR", "result": "STAT_RPM" },
   { "ecu": "ZZZ", "job": "STATUS_GEAR", "result": "STAT_SPEED_WERT" },
   { "ecu": "DME", "job": "STATUS_MOTOR", "result": "MISSING" }
  ],
  "none": []
 },
 "unrelated": 5
})";

} // namespace

class TestLoggingResultTableView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void rowsOfTheShownResults();
    void tickedRowsGetUniqueHeadings();
    void fallbackHeadingsExplainThemselves();
    void presetsTickWhatTheyName();
    void presetsThatCannotBeReadTickNothing_data();
    void presetsThatCannotBeReadTickNothing();
    void spaceTogglesTheFullySelectedRows();
    void filterKeepsMatchingRows_data();
    void filterKeepsMatchingRows();

private:
    // Takes rows of the unfiltered item model, not of what the view currently shows.
    QStandardItem* item(int row, int column) const
    {
        return m_view->itemModel()->item(row, column);
    }
    // Changes the item itself and calls nothing on the view, so a heading that follows proves that
    // the view listens to its model.
    void tick(int row, bool on = true)
    {
        item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    QString heading(int row) const { return item(row, 3)->text(); }

    // Lives as long as the test object, so a file written by one test is still there for the next.
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
    std::unique_ptr<LoggingResultTableView> m_view;
};

// Runs once before the tests. The setting holds two expressions separated by a line break, one for
// each hidden prefix.
void TestLoggingResultTableView::initTestCase()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    // Before the first look at the patterns, which are read once.
    AppSettings::instance()->setValue(QLatin1String(ResultsSettings::kGroup),
                                      QLatin1String(ResultsSettings::kHiddenPatternsKey),
                                      QStringLiteral("^_TEL_\n^SECRET_"));
}

void TestLoggingResultTableView::init()
{
    m_view = std::make_unique<LoggingResultTableView>();
    m_view->setJobs(demoJobs());
}

void TestLoggingResultTableView::rowsOfTheShownResults()
{
    QStandardItemModel* model = m_view->itemModel();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{ "Source", "Job", "Result", "CSV heading", "Value" }));
    QStringList rows;
    for (int r = 0; r < 3; ++r)
        rows << item(r, 0)->text() + QLatin1Char('/') + item(r, 1)->text() + QLatin1Char('/')
                + item(r, 2)->text();
    QCOMPARE(rows,
             (QStringList{ "DME/STATUS_MOTOR/STAT_SPEED_WERT", "DME/STATUS_MOTOR/STAT_RPM",
                           "EGS/STATUS_GEAR/STAT_SPEED_WERT" }));
    QVERIFY(item(0, 0)->isCheckable());
    QCOMPARE(item(0, 0)->checkState(), Qt::Unchecked);
    // The job cell carries the whole job: all three results of STATUS_GEAR, although two of them
    // have no row.
    const CJob stored = item(2, 1)->data(Qt::UserRole).value<CJob>();
    QCOMPARE(stored.jobName, std::string("STATUS_GEAR"));
    QCOMPARE(stored.resultCount(), 3);
    QCOMPARE(item(1, 2)->data(Qt::UserRole).value<CJobResult>().unit, std::string("rpm"));
    QVERIFY(!item(0, 3)->isEditable());
    // 12.3456789 is shown with six significant digits.
    QCOMPARE(item(0, 4)->text(), QStringLiteral("12.3457"));
    // setJobs keeps no list.
    QVERIFY(m_view->jobs().isEmpty());

    // More rows go after the present ones; a job of hidden results adds none.
    m_view->appendRow(demoJobs().at(2), false);
    QCOMPARE(model->rowCount(), 3);
    // This job has two shown results, so the rows grow from 3 to 5 and its STAT_RPM ends up at
    // index 4.
    m_view->appendRow(demoJobs().at(0), false);
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(item(4, 2)->text(), QStringLiteral("STAT_RPM"));

    // Rows 0 to 4 exist here. One before the first and one past the last must both give an empty
    // string.
    QCOMPARE(m_view->csvHeading(-1), QString());
    QCOMPARE(m_view->csvHeading(5), QString());
    m_view->clearRows();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(m_view->csvHeading(0), QString());
}

void TestLoggingResultTableView::tickedRowsGetUniqueHeadings()
{
    // This source takes the display name of the result as its heading.
    m_view->setHeadingSource(int(ResultLabelSource::JobDescription));
    const QColor text = m_view->palette().color(QPalette::Text);
    QCOMPARE(heading(0), QStringLiteral("Road speed"));
    // Grey marks the heading of a row that is not ticked.
    QCOMPARE(item(0, 3)->foreground().color(), QColor(Qt::gray));

    // Row 2 has the same label but is not ticked, so it does not count as a clash and no ECU is
    // put in front.
    tick(0);
    QCOMPARE(item(0, 3)->foreground().color(), text);
    QCOMPARE(heading(0), QStringLiteral("Road speed"));
    // The same label from another ECU: both ticked headings say where they come from.
    tick(2);
    QCOMPARE(heading(0), QStringLiteral("DME:Road speed"));
    QCOMPARE(heading(2), QStringLiteral("EGS:Road speed"));
    // csvHeading returns the label without the ECU, even while the cell shows it.
    QCOMPARE(m_view->csvHeading(2), QStringLiteral("Road speed"));

    // Row 2 has no unit, so the full texts would now differ by themselves. The ECU stays in front
    // all the same: labels are compared without their units.
    m_view->setColUnit(true);
    QCOMPARE(heading(0), QStringLiteral("DME:Road speed [km/h]"));
    QCOMPARE(heading(2), QStringLiteral("EGS:Road speed"));
    // The unit is added to rows that are not ticked as well.
    QCOMPARE(heading(1), QStringLiteral("Engine speed [rpm]"));
    // With one of the two ticks gone the clash is over, and both headings lose their ECU.
    tick(2, false);
    QCOMPARE(heading(0), QStringLiteral("Road speed [km/h]"));
    QCOMPARE(heading(2), QStringLiteral("Road speed"));
    QCOMPARE(item(2, 3)->foreground().color(), QColor(Qt::gray));
}

void TestLoggingResultTableView::fallbackHeadingsExplainThemselves()
{
    m_view->setJobs({ job("DME", "STATUS",
                          { result("STAT_A_WERT", "<b>&amp;"), result("STAT_B_WERT", "Bee") }) });
    m_view->setHeadingSource(int(ResultLabelSource::JobDescription));
    QVERIFY(!item(0, 3)->font().italic());
    // The cell shows the label as plain text, but the tooltip is rich text and has to escape it.
    // The & of "&amp;" is escaped too, which gives "&amp;amp;".
    QCOMPARE(heading(0), QStringLiteral("<b>&amp;"));
    QVERIFY(item(0, 3)->toolTip().contains(QStringLiteral("&lt;b&gt;&amp;amp;")));

    // These results have no text for this source, so the heading falls back to the result name,
    // with STAT_ and _WERT cut off: STAT_B_WERT becomes B. Italics mark such a fallback.
    m_view->setHeadingSource(int(ResultLabelSource::TableText));
    QVERIFY(item(1, 3)->font().italic());
    QCOMPARE(heading(1), QStringLiteral("B"));
    const QString tip = item(1, 3)->toolTip();
    QVERIFY2(tip.startsWith(QStringLiteral("<pre>")) && tip.endsWith(QStringLiteral("</pre>")),
             qPrintable(tip));
    // Cuts off the 5 characters of the opening tag and the 6 of the closing one, 11 in all.
    const QStringList lines = tip.mid(5, tip.size() - 11).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 7);
    // Captions come from the same function the application offers, so rewording one does not break
    // the comparison.
    const auto caption = [](ResultLabelSource s) { return resultLabelSourceCaption(int(s)); };
    // "> " marks the source whose text is used; the other sources checked here are indented by two
    // blanks.
    QCOMPARE(lines.at(0),
             QStringLiteral("> ") + caption(ResultLabelSource::ResultName) + QStringLiteral(": B"));
    QCOMPARE(lines.at(2),
             QStringLiteral("  ") + caption(ResultLabelSource::JobDescription)
                 + QStringLiteral(": Bee"));
    QCOMPARE(lines.at(3),
             QStringLiteral("  ") + caption(ResultLabelSource::TableText)
                 + QStringLiteral(": (none)"));
    // A blank line separates the list of sources from the sentence that explains the fallback.
    QCOMPARE(lines.at(5), QString());
    QCOMPARE(
        lines.at(6),
        QStringLiteral("No %1 text for this result: %2 is used.")
            .arg(caption(ResultLabelSource::TableText), caption(ResultLabelSource::ResultName)));
}

void TestLoggingResultTableView::presetsTickWhatTheyName()
{
    m_dir->writeFile(QStringLiteral("config/datalogger.json"), kPresets);
    // Row 0 is not part of the preset, so its tick must be gone afterwards: a preset replaces the
    // ticks instead of adding to them.
    tick(0);
    m_view->applyPreset(QStringLiteral("speeds"));
    QCOMPARE(item(0, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(item(1, 0)->checkState(), Qt::Checked);
    // The ECU is not compared.
    QCOMPARE(item(2, 0)->checkState(), Qt::Checked);

    // The entry no listed job offers: a greyed row that cannot be ticked.
    QCOMPARE(m_view->itemModel()->rowCount(), 4);
    QCOMPARE(item(3, 0)->text() + QLatin1Char('/') + item(3, 1)->text() + QLatin1Char('/')
                 + item(3, 2)->text(),
             QStringLiteral("DME/STATUS_MOTOR/MISSING"));
    QVERIFY(!item(3, 0)->isCheckable());
    QVERIFY(!item(3, 3)->isCheckable());
    for (int c = 0; c < 4; ++c) {
        QVERIFY(item(3, c)->font().italic());
        QCOMPARE(item(3, c)->foreground().color(), QColor(Qt::gray));
    }

    // Two entries of one ECU and job are one job.
    QStringList jobs;
    // Three preset entries give two jobs, in file order. The ECU is the one written in the preset,
    // so ZZZ stays although the row it ticked belongs to EGS.
    for (const CJob& j : m_view->jobs())
        jobs << QString::fromStdString(j.ecu + "/" + j.jobName);
    QCOMPARE(jobs, (QStringList{ "DME/STATUS_MOTOR", "ZZZ/STATUS_GEAR" }));
    // Headings follow the ticks set by the preset.
    QCOMPARE(item(1, 3)->foreground().color(), m_view->palette().color(QPalette::Text));
    QCOMPARE(item(0, 3)->foreground().color(), QColor(Qt::gray));
}

void TestLoggingResultTableView::presetsThatCannotBeReadTickNothing_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("preset");
    // A null byte array stands for a missing file; the broken text further down is not null and
    // does get written.
    QTest::newRow("no file") << QByteArray() << "speeds";
    QTest::newRow("unknown preset") << kPresets << "slow";
    QTest::newRow("empty preset") << kPresets << "none";
    QTest::newRow("not JSON") << QByteArray("{ loggingSets: ") << "speeds";
}

void TestLoggingResultTableView::presetsThatCannotBeReadTickNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, preset);
    // A preset applied before leaves ticks and jobs behind.
    m_dir->writeFile(QStringLiteral("config/datalogger.json"), kPresets);
    m_view->applyPreset(QStringLiteral("speeds"));
    // Makes sure there is something to clear; otherwise the checks at the end would hold without
    // any work by the second applyPreset.
    QVERIFY(!m_view->jobs().isEmpty());
    // Removes the file just written, since the "no file" case writes nothing in its place.
    QFile::remove(m_dir->filePath(QStringLiteral("config/datalogger.json")));
    if (!file.isNull())
        m_dir->writeFile(QStringLiteral("config/datalogger.json"), file);

    m_view->applyPreset(preset);
    QVERIFY(m_view->jobs().isEmpty());
    // Also covers a greyed row if one is left; an item without a check state counts as unchecked.
    for (int r = 0; r < m_view->itemModel()->rowCount(); ++r)
        QCOMPARE(item(r, 0)->checkState(), Qt::Unchecked);
}

void TestLoggingResultTableView::spaceTogglesTheFullySelectedRows()
{
    m_dir->writeFile(QStringLiteral("config/datalogger.json"), kPresets);
    m_view->applyPreset(QStringLiteral("speeds")); // rows 1 and 2 ticked, row 3 greyed
    m_view->setHeadingSource(int(ResultLabelSource::JobDescription));
    m_view->show();
    QItemSelectionModel* selection = m_view->selectionModel();
    // Select without Clear adds to the present selection, and Rows extends it to the full width.
    // The indexes belong to the view's model, which matches the item model row for row while no
    // filter is set.
    const auto selectRow = [&](int row) {
        selection->select(m_view->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    selectRow(0);
    selectRow(1);
    selectRow(2);
    // Only part of row 3: not toggled.
    selection->select(m_view->model()->index(3, 1), QItemSelectionModel::Select);
    QTest::keyClick(m_view.get(), Qt::Key_Space);
    // Each row flips by itself, so a mixed selection is not brought to one common state: row 0
    // gains a tick while rows 1 and 2 lose theirs.
    QCOMPARE(item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(item(1, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(item(2, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(item(3, 0)->checkState(), Qt::Unchecked);

    // A greyed row changes its mark, yet counts as not ticked.
    selection->clearSelection();
    // Now selected in full, unlike above, so the key does act on it.
    selectRow(3);
    QTest::keyClick(m_view.get(), Qt::Key_Space);
    QCOMPARE(item(3, 0)->checkState(), Qt::Checked);
    QCOMPARE(item(3, 3)->foreground().color(), QColor(Qt::gray));
    QVERIFY(item(3, 3)->font().italic());
}

void TestLoggingResultTableView::filterKeepsMatchingRows_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("results");
    QTest::newRow("everything") << ""
                                << QStringList{ "STAT_SPEED_WERT", "STAT_RPM", "STAT_SPEED_WERT" };
    QTest::newRow("the ECU, ignoring case") << "egs" << QStringList{ "STAT_SPEED_WERT" };
    // SPE+D needs one or more E and so fits SPEED; rpm finds STAT_RPM because case is ignored.
    QTest::newRow("an expression over several columns")
        << "SPE+D|rpm" << QStringList{ "STAT_SPEED_WERT", "STAT_RPM", "STAT_SPEED_WERT" };
    // The anchors apply to the text of a single cell. Were the columns joined before matching,
    // this would find nothing.
    QTest::newRow("the value column") << "^800$" << QStringList{ "STAT_RPM" };
    // An unclosed bracket is no valid expression, and the table is then expected to be empty
    // rather than unfiltered.
    QTest::newRow("not an expression") << "(" << QStringList{};
}

void TestLoggingResultTableView::filterKeepsMatchingRows()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, results);
    // Fixes the heading texts, so the rows kept cannot depend on the source a new view starts
    // with.
    m_view->setHeadingSource(int(ResultLabelSource::ResultName));
    m_view->setFilterText(filter);
    // The view's model holds the rows left by the filter; the item model would still list all of
    // them.
    QAbstractItemModel* shown = m_view->model();
    QStringList names;
    for (int r = 0; r < shown->rowCount(); ++r)
        names << shown->index(r, 2).data().toString();
    QCOMPARE(names, results);
}

QTEST_MAIN(TestLoggingResultTableView)
#include "tst_loggingresulttableview.moc"
