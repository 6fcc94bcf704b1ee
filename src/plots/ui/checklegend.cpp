/*
 * Keeps check boxes in step with a list of plottables. The position in m_entries is both the index
 * reported by checked and the box's cell in the grid, so addItem and removeItem both run relayout.
 * Lookups go by plottable pointer through indexOf, which gives -1 for an unknown item. A user's
 * tick travels from the box's toggled signal to checked, while setChecked and setAllChecked block
 * that signal.
 */
#include "plots/ui/checklegend.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QPixmap>
#include <QSignalBlocker>

#include <qcustomplot.h>

CheckLegend::CheckLegend(QWidget* parent, int maxColumns)
    : QWidget(parent)
    , m_layout(new QGridLayout(this))
    , m_maxColumns(qMax(1, maxColumns))
{
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setHorizontalSpacing(12);
    m_layout->setVerticalSpacing(2);
}

QCheckBox* CheckLegend::entry(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).box : nullptr;
}

QCheckBox* CheckLegend::entryFor(const QCPAbstractPlottable* item) const
{
    return entry(indexOf(item));
}

void CheckLegend::addItem(QCPAbstractPlottable* item)
{
    if (!item || indexOf(item) >= 0)
        return;
    auto* box = new QCheckBox(item->name(), this);
    QPixmap swatch(12, 12);
    swatch.fill(item->pen().color());
    box->setIcon(QIcon(swatch));
    box->setChecked(item->visible());
    // The index is looked up at the time of the tick because removeItem shifts the entries behind
    // the removed one.
    connect(box, &QCheckBox::toggled, this, [this, box](bool on) {
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries.at(i).box == box) {
                emit checked(m_entries.at(i).item.data(), on, i);
                return;
            }
    });
    m_entries.append({ item, box });
    relayout();
}

void CheckLegend::removeItem(const QCPAbstractPlottable* item)
{
    const int index = indexOf(item);
    if (index < 0)
        return;
    delete m_entries.takeAt(index).box;
    relayout();
}

void CheckLegend::clear()
{
    for (const Entry& e : std::as_const(m_entries))
        delete e.box;
    m_entries.clear();
}

void CheckLegend::setChecked(const QCPAbstractPlottable* item, bool on)
{
    if (QCheckBox* box = entryFor(item)) {
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
}

void CheckLegend::setAllChecked(bool on)
{
    for (const Entry& e : std::as_const(m_entries)) {
        const QSignalBlocker quiet(e.box);
        e.box->setChecked(on);
    }
}

int CheckLegend::indexOf(const QCPAbstractPlottable* item) const
{
    // A QPointer turns null when its plottable is destroyed, so without this check a null argument
    // would match such an entry.
    if (!item)
        return -1;
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).item == item)
            return i;
    return -1;
}

void CheckLegend::relayout()
{
    for (const Entry& e : std::as_const(m_entries))
        m_layout->removeWidget(e.box);
    // With 8 columns, entry 9 lands in row 1, column 1.
    for (int i = 0; i < m_entries.size(); ++i)
        m_layout->addWidget(m_entries.at(i).box, i / m_maxColumns, i % m_maxColumns);
}
