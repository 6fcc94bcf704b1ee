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
// 13 main() { 15 return; 16 }, 18 run() { 20 if (g_01) { 22 g_02 = 1; } 25 g_03 = 2;
// 26 return; 27 }, 29 calc() { 31 g_04 = 3; 32 return; 33 }, 35 SCREEN s_main() { 37 g_05 = 1;
// 39 LINE("a") { 41 g_06 = 1; } 43 }, 45 MENU m() { 48 ITEM(1) { 50 g_03 = 5; } 53 ITEM(2)
// { 55 g_03 = 6; } }.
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
