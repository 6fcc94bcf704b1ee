#pragma once

#include "inpaengine/src/ipo_edit_finding.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class IpoCodeView;
class IpoEditSession;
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
// The line panel and the free-edit bar are laid out here for the line editing and free edit
// built on top. GUI thread only.
class IpoEditorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit IpoEditorWidget(QWidget* parent = nullptr);
    ~IpoEditorWidget() override;

    // False when the user kept unsaved changes or the file could not be opened.
    bool openFile(const QString& path);
    bool hasOpenFile() const;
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

signals:
    // A checked copy of the edited file was written to path ('/' separators).
    void runRequested(const QString& path);

private:
    void buildToolbar();
    QWidget* buildSourcePane();
    QWidget* buildLinePanel();
    QWidget* buildFreeEditBar();
    void connectViews();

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
