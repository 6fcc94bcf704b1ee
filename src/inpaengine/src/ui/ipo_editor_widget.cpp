/*
 * Builds the editor's widgets, joins their signals to the handlers, and works out which actions
 * are enabled and what the status line says. The constructor puts toolbar, panes, messages and
 * status label in place first; connectViews and updateStatus come last because they dereference
 * those members. Control then runs from a signal through a small lambda to a handler, which asks
 * the edit session and refreshes the views. The session holds the file, while the source view
 * shows its text and, in free edit, may be ahead of it. updateStatus brings both together and has
 * to run after a change of file, cursor line, mode or text state.
 */
#include "inpaengine/src/ui/ipo_editor_widget.h"

#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/ui/ipo_code_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// The session is created here and lives as long as the widget. "No file" is the session's isOpen()
// being false, not a null pointer, so the methods use session without a null test.
IpoEditorWidget::IpoEditorWidget(QWidget* parent)
    : QWidget(parent)
    , session(std::make_unique<IpoEditSession>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("editorToolbar"));
    layout->addWidget(toolbar);

    openAction = toolbar->addAction(tr("Open..."));
    saveAsAction = toolbar->addAction(tr("Save as..."));
    saveAsAction->setShortcut(QKeySequence::SaveAs);
    toolbar->addSeparator();
    undoAction = toolbar->addAction(tr("Undo"));
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setToolTip(tr("Undo the last applied edit"));
    redoAction = toolbar->addAction(tr("Redo"));
    redoAction->setShortcut(QKeySequence::Redo);
    toolbar->addSeparator();
    addBlocksAction = toolbar->addAction(tr("Add blocks..."));
    checkAction = toolbar->addAction(tr("Check"));
    runAction = toolbar->addAction(tr("Run in engine"));
    runAction->setToolTip(
        tr("Save a checked copy to the temp folder and start it in the INPA engine"));
    toolbar->addSeparator();
    freeEditAction = toolbar->addAction(tr("Free edit"));
    freeEditAction->setCheckable(true);
    freeEditAction->setToolTip(tr("Edit the whole source as text (or paste an edited copy), then "
                                  "Apply changes"));
    toolbar->addSeparator();
    findEdit = new QLineEdit(toolbar);
    findEdit->setObjectName(QStringLiteral("findEdit"));
    findEdit->setPlaceholderText(tr("Find in source (Enter)"));
    findEdit->setMaximumWidth(260);
    toolbar->addWidget(findEdit);
    // The editor sits in a tab of a bigger window: its keys act only while it has the focus.
    for (QAction* action : { saveAsAction, undoAction, redoAction })
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut with this context looks at the widgets its action was added to. On the toolbar
    // alone the keys would need the focus inside the toolbar; added to the editor too, they work
    // with the focus in any of its children.
    addAction(saveAsAction);
    addAction(undoAction);
    addAction(redoAction);

    auto* panes = new QSplitter(Qt::Vertical, this);
    panes->addWidget(buildSourcePane());
    panes->addWidget(buildLinePanel());
    panes->addWidget(buildFreeEditBar());
    messages = new QListWidget(panes);
    messages->setObjectName(QStringLiteral("messages"));
    panes->addWidget(messages);
    // One factor for each pane in the order added: source 6, line panel 2, free edit bar 0,
    // messages 1. A new pane needs its own entry here and a higher loop bound.
    const int stretch[] = { 6, 2, 0, 1 };
    for (int i = 0; i < 4; ++i)
        panes->setStretchFactor(i, stretch[i]);
    layout->addWidget(panes, 1);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    layout->addWidget(statusLabel);

    connectViews();
    updateStatus();
}

// Defined here because the header only forward declares QTemporaryDir, and the unique_ptr to it
// needs the complete type to delete it.
IpoEditorWidget::~IpoEditorWidget() = default;

// The pane is made without a parent; the splitter that receives it through addWidget becomes its
// owner. The same holds for the line panel and the free edit bar.
QWidget* IpoEditorWidget::buildSourcePane()
{
    auto* split = new QSplitter(Qt::Horizontal);
    blockTree = new QTreeWidget(split);
    blockTree->setObjectName(QStringLiteral("blockTree"));
    blockTree->setHeaderHidden(true);
    blockTree->setContextMenuPolicy(Qt::CustomContextMenu);
    split->addWidget(blockTree);

    tabs = new QTabWidget(split);
    codeView = new IpoCodeView(tabs);
    codeView->setObjectName(QStringLiteral("codeView"));
    codeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The order of the addTab calls sets the indexes: Source gets 0 and Constants 1, which must
    // agree with kSourceTab and kConstantsTab.
    tabs->addTab(codeView, tr("Source"));

    auto* constantsPage = new QWidget(tabs);
    auto* constantsLayout = new QVBoxLayout(constantsPage);
    constantsFilter = new QLineEdit(constantsPage);
    constantsFilter->setObjectName(QStringLiteral("constantsFilter"));
    constantsFilter->setPlaceholderText(tr("Filter constants"));
    constantsLayout->addWidget(constantsFilter);
    constantsTable = new QTableWidget(0, 3, constantsPage);
    constantsTable->setObjectName(QStringLiteral("constantsTable"));
    constantsTable->setHorizontalHeaderLabels({ tr("#"), tr("Type"), tr("Value") });
    constantsTable->horizontalHeader()->setStretchLastSection(true);
    constantsTable->verticalHeader()->hide();
    constantsTable->setFont(ipoEditorFont());
    constantsLayout->addWidget(constantsTable, 1);
    tabs->addTab(constantsPage, tr("Constants"));
    split->addWidget(tabs);
    // The tree keeps the default factor 0, so extra width goes to the tabs.
    split->setStretchFactor(1, 4);
    return split;
}

QWidget* IpoEditorWidget::buildLinePanel()
{
    linePanel = new QWidget;
    linePanel->setObjectName(QStringLiteral("linePanel"));
    auto* layout = new QVBoxLayout(linePanel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* modeRow = new QHBoxLayout;
    lineInfo = new QLabel(tr("Open an IPO file to edit it."), linePanel);
    lineInfo->setObjectName(QStringLiteral("lineInfo"));
    modeRow->addWidget(lineInfo, 1);
    modeGroup = new QButtonGroup(linePanel);
    modeGroup->setExclusive(true);
    // The enum value becomes the button's id in the group, so modeGroup->checkedId() is directly
    // the LineEditMode given to the session. QT_TR_NOOP only marks the text for the translation
    // tools; tr(text) in the loop looks it up.
    const std::pair<LineEditMode, const char*> modes[] = {
        { Replace, QT_TR_NOOP("Replace") },
        { InsertBefore, QT_TR_NOOP("Insert before") },
        { InsertAfter, QT_TR_NOOP("Insert after") },
        { Delete, QT_TR_NOOP("Delete") },
    };
    for (const auto& [mode, text] : modes) {
        auto* button = new QPushButton(tr(text), linePanel);
        button->setCheckable(true);
        // Without focus of its own, a clicked mode button leaves the keyboard in the line editor,
        // so typing can go on.
        button->setFocusPolicy(Qt::NoFocus);
        modeGroup->addButton(button, mode);
        modeRow->addWidget(button);
    }
    // A check set by code does not emit idClicked, so userPickedMode stays false and
    // loadLineEditor may still choose the mode by line.
    modeGroup->button(Replace)->setChecked(true);
    layout->addLayout(modeRow);

    auto* editRow = new QHBoxLayout;
    lineEditor = new QPlainTextEdit(linePanel);
    lineEditor->setObjectName(QStringLiteral("lineEditor"));
    lineEditor->setFont(ipoEditorFont());
    lineEditor->setPlaceholderText(
        tr("Click a line in the source: its code appears here to edit (Replace). Or pick Insert "
           "before / after and type new code. Ctrl+Enter = Apply"));
    editRow->addWidget(lineEditor, 1);
    auto* buttons = new QVBoxLayout;
    applyButton = new QPushButton(tr("Apply"), linePanel);
    cancelButton = new QPushButton(tr("Cancel"), linePanel);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    editRow->addLayout(buttons);
    layout->addLayout(editRow, 1);
    return linePanel;
}

QWidget* IpoEditorWidget::buildFreeEditBar()
{
    freeEditBar = new QWidget;
    freeEditBar->setObjectName(QStringLiteral("freeEditBar"));
    auto* layout = new QHBoxLayout(freeEditBar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* hint = new QLabel(
        tr("Free edit: change the text above, or paste an edited copy (e.g. from an AI). Apply "
           "works out the changes and shows them first; block structure changes are refused, "
           "nothing is applied until all fit."),
        freeEditBar);
    hint->setWordWrap(true);
    layout->addWidget(hint, 1);
    copyAllButton = new QPushButton(tr("Copy all"), freeEditBar);
    discardButton = new QPushButton(tr("Discard"), freeEditBar);
    applyChangesButton = new QPushButton(tr("Apply changes..."), freeEditBar);
    layout->addWidget(copyAllButton);
    layout->addWidget(discardButton);
    layout->addWidget(applyChangesButton);
    // The editor starts outside free edit; setFreeEdit shows this bar and hides the line panel, or
    // the reverse.
    freeEditBar->hide();
    return freeEditBar;
}

void IpoEditorWidget::connectViews()
{
    // The keys of the line editor; connectEditing gives them their handlers.
    deleteShortcut = new QShortcut(QKeySequence::Delete, codeView);
    // With the widget-only context, Delete removes a source line just while the code view itself
    // has the focus. In the line editor or the find field the key still deletes characters.
    deleteShortcut->setContext(Qt::WidgetShortcut);
    applyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), lineEditor);
    applyShortcut->setContext(Qt::WidgetShortcut);

    connect(openAction, &QAction::triggered, this, [this] { openFileDialog(); });
    connect(saveAsAction, &QAction::triggered, this, [this] { saveAs(); });
    connect(undoAction, &QAction::triggered, this, [this] { undo(); });
    connect(redoAction, &QAction::triggered, this, [this] { redo(); });
    connect(checkAction, &QAction::triggered, this, [this] { checkFile(); });
    connect(runAction, &QAction::triggered, this, [this] { runInEngine(); });
    connect(findEdit, &QLineEdit::returnPressed, this, [this] { findNext(); });
    // The signal comes when the modified flag flips, not on each keystroke: the first change in
    // free edit turns the file actions off, and clearing the flag turns them on again.
    connect(codeView->document(), &QTextDocument::modificationChanged, this,
            [this] { updateStatus(); });
    connect(blockTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { onTreeItemClicked(item); });
    // Activation covers the Enter key and itemClicked the single click. Where the platform style
    // activates on a click, both arrive, so the handler must bear running twice for one item.
    connect(messages, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { onMessageClicked(item); });
    connect(messages, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onMessageClicked(item); });
    // itemChanged is also emitted when code fills or changes a cell, not just when the user edits
    // one.
    connect(constantsTable, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { onConstantEdited(item); });
    connect(constantsFilter, &QLineEdit::textChanged, this, [this] { applyConstantsFilter(); });
    // Must follow the creation of the two shortcuts above, which connectEditing connects.
    connectEditing();
}

bool IpoEditorWidget::hasOpenFile() const
{
    return session->isOpen();
}

int IpoEditorWidget::currentLine() const
{
    // blockNumber counts text blocks from 0, so the first line gives 1, the numbering that
    // session->lineEntry is called with.
    return codeView->textCursor().blockNumber() + 1;
}

// Keys 1 to 10 are the plain function keys and higher ones their shifted forms: 3 gives "F3", 13
// gives "Shift+F3".
QString IpoEditorWidget::keyName(int key)
{
    return key <= 10 ? QStringLiteral("F%1").arg(key) : QStringLiteral("Shift+F%1").arg(key - 10);
}

// True while the view holds typed text that the session has not taken over. The document's flag
// counts in free edit only, and the free edit methods clear it after they reload the source.
bool IpoEditorWidget::hasDirtyText() const
{
    return freeEdit && codeView->document()->isModified();
}

void IpoEditorWidget::updateStatus()
{
    const bool open = session->isOpen();
    const bool dirtyText = hasDirtyText();
    // These actions work on the session, not on the visible text. With unapplied text, a save or
    // run would leave that text out, and an undo would refresh the source over it.
    const bool usable = open && !dirtyText;
    saveAsAction->setEnabled(usable);
    checkAction->setEnabled(usable);
    runAction->setEnabled(usable);
    undoAction->setEnabled(usable && session->undoDepth() > 0);
    redoAction->setEnabled(usable && session->redoDepth() > 0);
    addBlocksAction->setEnabled(usable && !freeEdit);
    // Stays enabled with unapplied text, so the user can leave free edit; setFreeEdit then asks
    // about the text.
    freeEditAction->setEnabled(open);

    bool canApply = false;
    if (open) {
        const IpoEditSession::LineMapEntry* entry = session->lineEntry(currentLine());
        // checkedId is -1 when no button is checked; that counts as Replace, as it does in
        // applyLineEdit.
        const int mode = modeGroup->checkedId() < 0 ? Replace : modeGroup->checkedId();
        const bool insert = mode == InsertBefore || mode == InsertAfter;
        // New blocks need no cursor line. An insert needs a line with an entry, Replace and Delete
        // a statement: on a block header Insert after enables Apply, while Replace does not.
        canApply = addingBlocks
            || (entry && (insert || entry->kind == IpoEditSession::LineMapEntry::kStatement));
    }
    applyButton->setEnabled(canApply);
    cancelButton->setEnabled(open);

    if (!open) {
        // Returns before the model and the path are asked for, since there is no file to describe.
        statusLabel->setText(tr("No file open"));
        return;
    }
    QString bytes;
    try {
        bytes = QString::number(session->model().toBytes().size());
    } catch (const std::exception&) {
        // A block over the format's item limit has no byte form yet; the check names it.
        bytes = QStringLiteral("?");
    }
    // One pass over all parts, so a '%' in the path is never read as a place holder.
    statusLabel->setText(
        QStringLiteral("%1%2  -  %3 lines, %4 changed  -  %5 bytes")
            .arg(QString::fromStdString(session->path()),
                 session->isModified() ? QStringLiteral("  (modified)") : QString(),
                 QString::number(codeView->blockCount()),
                 QString::number(session->changedLines().size()), bytes));
}
