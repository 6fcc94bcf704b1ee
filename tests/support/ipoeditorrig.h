#pragma once

#include "inpaengine/src/ui/ipo_editor_widget.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class IpoCodeView;
class QAbstractButton;
class QAction;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace testsupport {

// Globals g_01 bool, g_02 to g_07 int, one constant. Source lines: 5 bool g_01; 7 int g_03;
// 13 main() { 15 return; 16 }, 18 run() { 20 if (g_01) { 22 g_02 = 1; 23 } 24 g_03 = 2;
// 25 return; 26 }, 28 calc() { 30 g_04 = 3; 31 return; 32 }, 34 SCREEN s_main() { 36 g_05 = 1;
// 38 LINE("a") { 40 g_06 = 1; } 42 }, 44 MENU m() { 47 ITEM(1) { 49 g_03 = 5; } 52 ITEM(2)
// { 54 g_03 = 6; } }.
extern const QString kIpoEditorFile;

// An IPO editor with an assembled file open from a temporary folder, and its parts by name.
struct IpoEditorRig
{
    // The assembler's text form, statements separated by '|' or line feeds.
    explicit IpoEditorRig(const QString& text);

    bool isOpen() const { return editor.hasOpenFile(); }
    const IpoEditSession& session() const { return editor.editSession(); }
    IpoCodeView& view() const;
    QPlainTextEdit& lineEditor() const;
    QString lineInfo() const;
    QPushButton& applyButton() const;
    QPushButton& cancelButton() const;
    QAbstractButton& modeButton(LineEditMode mode) const;
    // The id of the checked mode button; -1 for none.
    int checkedMode() const;
    // The enabled mode buttons as "RBAD" letters (Replace, Insert before / after, Delete).
    QString enabledModes() const;
    QAction& action(const QString& text) const;
    QPushButton& button(const QString& text) const;
    QTreeWidget& tree() const;
    QTreeWidgetItem* treeItem(const QString& text) const;
    QListWidget& messageList() const;
    QStringList messages() const;

    // The 1-based line of the source view whose trimmed text is trimmed; 0 when none.
    int lineOf(const QString& trimmed, int occurrence = 1) const;
    QString lineText(int line) const;
    // Moves the source view's cursor to the start of the line.
    void goTo(int line) const;
    // The source view's lines, trimmed, without the blank ones.
    QStringList trimmedSource() const;

    QTemporaryDir dir;
    QString path;
    mutable IpoEditorWidget editor;
};

} // namespace testsupport
