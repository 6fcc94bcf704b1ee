#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DescriptionCache;
class DescriptionTranslator;
class QAbstractItemView;
class QMenu;
class QPoint;
class QStandardItemModel;

// An English column beside a column of German descriptions in a view's item model: filled from
// the description cache by each text's simplified form, marking texts being translated or
// failed, with a context menu to queue, type or remove translations. GUI thread.
class DescriptionColumn : public QObject
{
    Q_OBJECT
public:
    // The model must outlive this object; a null parent makes the view the parent.
    DescriptionColumn(QAbstractItemView* view, QStandardItemModel* model,
                      DescriptionTranslator* translator, DescriptionCache* cache,
                      QObject* parent = nullptr);
    // The process-wide queue and cache.
    DescriptionColumn(QAbstractItemView* view, QStandardItemModel* model, QObject* parent);

    // Both at 0 or above: widens the model to the English column, titles it "English" and fills
    // every row's cell. A negative value switches the column off and leaves the model alone.
    void setColumns(int germanColumn, int englishColumn);

    int sourceColumn() const { return m_germanColumn; }
    int targetColumn() const { return m_englishColumn; }
    bool isActive() const { return m_germanColumn >= 0 && m_englishColumn >= 0; }

    // The three actions, bound to the rows selected now.
    void fillMenu(QMenu* menu);
    // Model rows, ascending; the current row when nothing is selected.
    QList<int> selectedRows() const;
    // Returns how many texts were queued.
    int translateRows(const QList<int>& rows);
    // Asks for the English of the row's text; an empty answer removes it.
    void editEnglish(int row);
    void updateRow(int row);
    void refreshRows(const QString& germanKey);
    QString germanText(int row) const;

signals:
    // A run this column started was stopped by a fatal failure.
    void translationStopped(QString reason);

private:
    void showContextMenu(const QPoint& pos);
    void removeEnglish(const QList<int>& rows);
    QString cachedTooltip(const QString& german) const;

    QPointer<QAbstractItemView> m_view;
    QStandardItemModel* m_model;
    DescriptionTranslator* m_translator;
    DescriptionCache* m_cache;
    int m_germanColumn = -1;
    int m_englishColumn = -1;
    QHash<QString, QString> m_failures;
    bool m_requested = false;
};
