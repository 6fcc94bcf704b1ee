#pragma once

#include <QString>

// Which lines of a line-strip plot are shown: all of them, or with paging on one page of them.
// Pages count from 0 inside, from 1 in the status text. GUI thread.
class LinePaging
{
public:
    // The page stays where it was, clamped to the pages there are now.
    void setTotal(int total);
    // On: page 0 with half the lines per page (1 with fewer than 4 lines).
    void toggle();
    // With paging on: lines per page by delta, kept within 1 … total.
    void changeLinesPerPage(int delta);
    // With paging on: pages by delta, kept within the pages there are.
    void turnPage(int delta);

    bool isOn() const { return m_on; }
    int total() const { return m_total; }
    int page() const { return m_page; }
    int linesPerPage() const { return m_perPage; }
    // 1 when either the total or the lines per page is 0.
    int pageCount() const;
    int firstVisible() const;
    int visibleCount() const;
    // "Lines 5-8 of 10 (Page 2/3)" with paging on, else empty.
    QString statusText() const;

private:
    void clampPage();

    int m_total = 0;
    int m_page = 0;
    int m_perPage = 0;
    bool m_on = false;
};
