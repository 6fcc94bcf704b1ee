/*
 * Keeps a page index and a page size over a total and derives the visible range from them on
 * demand. Changes to the total, page size or page end in clampPage, so the index stays valid.
 */
#include "liveviews/linepaging.h"

#include <algorithm>

void LinePaging::setTotal(int total)
{
    m_total = std::max(0, total);
    clampPage();
}

void LinePaging::toggle()
{
    m_on = !m_on;
    if (!m_on)
        return;
    m_page = 0;
    // Rounds down: 5 lines give 2 per page and so 3 pages.
    m_perPage = m_total < 4 ? 1 : m_total / 2;
}

void LinePaging::changeLinesPerPage(int delta)
{
    if (!m_on)
        return;
    m_perPage = std::clamp(m_perPage + delta, 1, std::max(1, m_total));
    clampPage();
}

void LinePaging::turnPage(int delta)
{
    if (!m_on)
        return;
    m_page += delta;
    clampPage();
}

int LinePaging::pageCount() const
{
    if (!m_on || m_total <= 0 || m_perPage <= 0)
        return 1;
    // Rounds up so a partly filled last page counts: 10 lines at 4 per page make 3.
    return (m_total + m_perPage - 1) / m_perPage;
}

void LinePaging::clampPage()
{
    m_page = std::clamp(m_page, 0, pageCount() - 1);
}

int LinePaging::firstVisible() const
{
    return m_on ? std::min(m_page * m_perPage, m_total) : 0;
}

int LinePaging::visibleCount() const
{
    if (!m_on)
        return m_total;
    // The last page may be short: with 10 lines at 4, page 2 starts at 8 and shows 2.
    return std::clamp(m_total - firstVisible(), 0, m_perPage);
}

QString LinePaging::statusText() const
{
    if (!m_on)
        return {};
    const int first = firstVisible();
    return QStringLiteral("Lines %1-%2 of %3 (Page %4/%5)")
        .arg(first + 1)
        .arg(first + visibleCount())
        .arg(m_total)
        .arg(m_page + 1)
        .arg(pageCount());
}
