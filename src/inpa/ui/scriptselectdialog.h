#pragma once

#include "inpaengine/src/runtime/script_select_file.h"

#include <QDialog>
#include <QString>

#include <vector>

class QListWidget;

namespace Inpa {
class InpaInstance;
}

// Answers a script's request for a script-select file: its groups on the left, the scripts of
// the current group on the right. Created for one use and run with exec(); the installation and
// the file must outlive it. GUI thread only.
class ScriptSelectDialog : public QDialog
{
    Q_OBJECT

public:
    ScriptSelectDialog(const Inpa::InpaInstance& installation, const Inpa::ScriptSelectFile& file,
                       const QString& caption, QWidget* parent = nullptr);

    // The script to run once exec() returned Accepted; empty until then.
    QString selectedPath;

private:
    void addGroups(const Inpa::ScriptSelectFile::Group* group, int depth);
    void showGroup(int row);
    void acceptCurrent();

    const Inpa::InpaInstance* m_installation;
    std::vector<const Inpa::ScriptSelectFile::Group*> m_groupOrder; // one per group-list row
    QListWidget* m_groupList;
    QListWidget* m_scriptList;
};
