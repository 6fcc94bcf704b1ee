#pragma once

#include "inpa/scriptfindentry.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QTreeWidget;

// Searches the scripts of an INPA installation by name, description and series list. Created
// for one use and run with exec(); the filter of a started search is kept in the settings for
// the next one. GUI thread only.
class ScriptFindDialog : public QDialog
{
    Q_OBJECT

public:
    ScriptFindDialog(const QList<ScriptFindEntry>& entries, const QString& caption,
                     QWidget* parent = nullptr);

    // The script to run once exec() returned Accepted; empty until then.
    QString selectedPath;

private:
    void applyFilter();
    void acceptCurrent();

    QList<ScriptFindEntry> m_entries;
    QLineEdit* m_filter;
    QTreeWidget* m_tree;
    QLabel* m_count;
};
