#pragma once

#include "inpaengine/src/tools/ipo_edit_finding.h"
#include "inpaengine/src/tools/ipo_edit_session.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class IpoCodeView;
struct SourcePatchPlan;
class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTemporaryDir;
class QTreeWidget;
class QTreeWidgetItem;

// The IPO editor: one IPO file at a time, worked on only through its edit session. Shows the
// reconstructed source, the blocks as a tree, the constants as a table, messages and check
// findings, and a status line; opens, checks, saves and hands a checked copy to the engine.
// Edits one source line at a time in the line panel, adds blocks from templates, and in free
// edit applies all differences of the edited whole text after a preview. Every change goes
// through the session; the widget only presents and forwards. GUI thread only.
class IpoEditorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit IpoEditorWidget(QWidget* parent = nullptr);
    ~IpoEditorWidget() override;

    // False when the user kept unsaved changes or the file could not be opened.
    bool openFile(const QString& path);
    bool hasOpenFile() const;
    // True when nothing unsaved is open or the user chose to discard it.
    bool confirmDiscardChanges();
    const IpoEditSession& editSession() const { return *session; }

    void openFileDialog();
    void saveAs();
    void runInEngine();
    void checkFile();
    void undo();
    void redo();
    void findNext();

    void refreshSource(int line);
    void refreshConstants();
    void refreshTree();
    void applyConstantsFilter();
    void updateStatus();
    void addMessage(const QString& text, int line, bool isError);
    void showFindings(const std::vector<IpoEditFinding>& findings);
    void goToLine(int line);
    // 1-based line of the source view's cursor.
    int currentLine() const;

    static QString keyName(int key);

    // Line editing: the line editor follows the cursor line until the user types into it.
    void onCursorMoved();
    void startLineEdit(LineEditMode mode);
    void applyLineEdit();
    void cancelLineEdit();
    void deleteCurrentLine();
    void beginAddBlocks(const QString& text);
    // pos in the code view's viewport / the tree's viewport coordinates.
    void showSourceMenu(const QPoint& pos);
    void showTreeMenu(const QPoint& pos);
    // Selects the block whose header is at the 1-based line and copies it to the clipboard.
    void selectBlockSource(int line);

    // Free edit of the whole source.
    void setFreeEdit(bool on);
    void applyTextChanges();
    // The modal preview; true when the user chose Apply.
    bool confirmChanges(const SourcePatchPlan& plan);
    void discardTextChanges();
    void copyAllSource();

    // The templates of new blocks; each line ends with a line feed.
    static QString addBlocksTemplate();
    static QString screenLineTemplate(const QString& screen);
    static QString menuItemTemplate(const QString& menu, int key);

signals:
    // A checked copy of the edited file was written to path ('/' separators).
    void runRequested(const QString& path);

private:
    void buildToolbar();
    QWidget* buildSourcePane();
    QWidget* buildLinePanel();
    QWidget* buildFreeEditBar();
    void connectViews();
    void connectEditing();
    void updateModeButtons();
    void loadLineEditor();
    void onModeClicked();
    // One message per finding of a check, leaving out the validity summary.
    void addCheckFindings();
    // The entry of the cursor line; null without an open file.
    const IpoEditSession::LineMapEntry* cursorEntry() const;

    // The refresh after every change of the file: source, constants, status, tree.
    void refreshAll(int line);
    void onConstantEdited(QTableWidgetItem* item);
    void onTreeItemClicked(QTreeWidgetItem* item);
    void onMessageClicked(QListWidgetItem* item);
    bool hasDirtyText() const;
    bool hasError(const std::vector<IpoEditFinding>& findings) const;
    // The editor's own folder for copies handed to the engine; null when it cannot be made.
    QString runFolder();

    std::unique_ptr<IpoEditSession> session;
    bool addingBlocks = false;
    bool freeEdit = false;
    bool fillingConstants = false;
    bool userPickedMode = false;
    QString loadedText;
    int loadedLine = 0;
    std::unique_ptr<QTemporaryDir> runDir;

    QAction* openAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* checkAction = nullptr;
    QAction* runAction = nullptr;
    QAction* addBlocksAction = nullptr;
    QAction* freeEditAction = nullptr;
    QWidget* linePanel = nullptr;
    QWidget* freeEditBar = nullptr;
    QShortcut* deleteShortcut = nullptr;
    QShortcut* applyShortcut = nullptr;
    QLineEdit* findEdit = nullptr;
    QTreeWidget* blockTree = nullptr;
    QTabWidget* tabs = nullptr;
    IpoCodeView* codeView = nullptr;
    QTableWidget* constantsTable = nullptr;
    QLineEdit* constantsFilter = nullptr;
    QLabel* lineInfo = nullptr;
    QButtonGroup* modeGroup = nullptr;
    QPlainTextEdit* lineEditor = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* copyAllButton = nullptr;
    QPushButton* discardButton = nullptr;
    QPushButton* applyChangesButton = nullptr;
    QListWidget* messages = nullptr;
    QLabel* statusLabel = nullptr;
};
