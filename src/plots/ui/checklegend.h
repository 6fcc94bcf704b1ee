#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QCPAbstractPlottable;
class QGridLayout;

// A legend of check boxes, one per curve with its colour and title, laid out in rows of at most
// `maxColumns` entries. Ticking or unticking an entry reports the curve, its new state and its
// index; `setChecked` changes an entry quietly.
class CheckLegend : public QWidget
{
    Q_OBJECT

public:
    explicit CheckLegend(QWidget* parent = nullptr, int maxColumns = 8);

    int maxColumns() const { return m_maxColumns; }
    int count() const { return int(m_entries.size()); }
    QCheckBox* entry(int index) const;
    QCheckBox* entryFor(const QCPAbstractPlottable* item) const;

    // Adds an entry (checked when the curve is visible); an item already listed is left alone.
    void addItem(QCPAbstractPlottable* item);
    void removeItem(const QCPAbstractPlottable* item);
    void clear();
    void setChecked(const QCPAbstractPlottable* item, bool on);
    void setAllChecked(bool on);

signals:
    void checked(QCPAbstractPlottable* item, bool on, int index);

private:
    struct Entry
    {
        QPointer<QCPAbstractPlottable> item;
        QCheckBox* box = nullptr;
    };

    int indexOf(const QCPAbstractPlottable* item) const;
    void relayout();

    QGridLayout* m_layout;
    QList<Entry> m_entries;
    int m_maxColumns;
};
