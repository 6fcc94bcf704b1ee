/*
 * Turns the results of a job into table rows. resetModel settles which results have a row and in
 * what order, through the processor's list; updateJobResults then walks those same rows, overlays
 * the values of a newer job and writes each row through updateResultsTable. How reals are
 * formatted depends on the job last given to setJob, which resetModel leaves alone, so set it
 * before filling rows.
 */
#include "plots/ui/resulttableview.h"

#include "jobs/cjobresult.h"
#include "jobs/numberformat.h"

#include <QHeaderView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr char kLoggerName[] = "resultTableView";
constexpr int kColumns = 3;

// Integer and long value texts may hold anything a description file or a formula produced.
int truncatedInt(const QString& text)
{
    // Goes through double so that fractions and exponents are accepted: "12.9" gives 12, "-3.7"
    // gives -3, "1e12" is clamped to 2147483647, and "abc" gives 0.
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || std::isnan(v))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // Converting a double outside the int range is undefined; clamp first.
    return static_cast<int>(std::trunc(std::clamp(v, lo, hi)));
}
} // namespace

ResultTableView::ResultTableView(QWidget* parent)
    : QTableView(parent)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    setModel(&m_model);
    horizontalHeader()->setCascadingSectionResizes(true);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
}

ResultTableView::~ResultTableView()
{
    // The model is a member: detach it before it goes, so no selection model outlives it.
    setModel(nullptr);
}

void ResultTableView::resetModel(CJob& job)
{
    m_model.clear();
    m_processor.processJob(job);
    m_model.resetTable(m_processor.count(), kColumns);
    setModel(&m_model);
}

void ResultTableView::setJob(const CJob& job)
{
    m_job = job;
}

void ResultTableView::updateJobResults(CJob& job, bool onlyValues)
{
    // A working copy, since matched results are erased from it while the caller's job must stay
    // intact.
    std::vector<CJobResult> fresh = job.results;
    for (int i = 0; i < m_processor.count(); ++i) {
        // Starts from the result the row was built with, so a row that finds no match below is
        // written again with its old values.
        CJobResult r = m_processor.resultAt(i);
        for (auto it = fresh.begin(); it != fresh.end(); ++it) {
            if (it->name != r.name)
                continue;
            r.displayName = it->displayName;
            r.text = it->text;
            r.realValue = it->realValue;
            r.intValue = it->intValue;
            // Results of one name pair off in order.
            fresh.erase(it);
            break;
        }
        updateResultsTable(&r, i, onlyValues);
    }
}

QString ResultTableView::formatValue(const CJobResult& result, bool hasTelegram)
{
    switch (result.format) {
    case CJobResult::FormatReal:
        if (hasTelegram) {
            // Without a telegram, a parsable format or a non-empty text, the value falls through
            // to three decimals: 1.5 becomes "1.500".
            if (const auto format = NumberFormat::parse(result.numberFormat)) {
                const QString text = format->formatFixed(result.realValue);
                if (!text.isEmpty())
                    return text;
            }
        }
        return QString::number(result.realValue, 'f', 3);
    case CJobResult::FormatInteger:
    case CJobResult::FormatLong:
        return QString::number(truncatedInt(result.text));
    default:
        return result.text;
    }
}

void ResultTableView::updateResultsTable(CJobResult* result, int row, bool onlyValues)
{
    if (!result)
        return;
    // A value-only update leaves label, unit and the result stored with column 0 as the last full
    // update wrote them.
    if (!onlyValues) {
        const std::string& label = result->displayName.empty() ? result->name : result->displayName;
        m_model.setText(row, 0, QString::fromStdString(label));
        m_model.setUserData(row, 0, QVariant::fromValue(*result));
        const std::string& unit = result->unit.empty() ? result->formatName : result->unit;
        m_model.setText(row, 1, QString::fromStdString(unit));
    }
    m_model.setText(row, 2, formatValue(*result, m_job.hasTelegram()));
}
