// The engine window's widgets, its setup panel and the INPA folder check.
#include "inpa/ui/inpaenginewindow.h"

#include "inpa/inpasessioncoordinator.h"
#include "inpa/inpasettings.h"
#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "inpaengine/src/ui/ipo_editor_widget.h"
#include "shell/appsettings.h"
#include "translation/ui/descriptioneditordialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Milliseconds between two updates of the status light, so four a second.
constexpr int kStatusIntervalMs = 250;
// The place of "Simulator" in modeCombo; it must follow the order of addItems() in
// buildSetupPanel().
constexpr int kSimulatorIndex = 1;

// A value of the INPA settings group as text. The fallback is read as Latin-1, so it must not hold
// UTF-8 sequences.
QString setting(const char* key, const char* fallback)
{
    return AppSettings::instance()
        ->value(QLatin1String(InpaSettings::kGroup), QLatin1String(key),
                QString::fromLatin1(fallback))
        .toString();
}

} // namespace

// A line edit for a path that can also be dropped onto it: dragEnterEvent() lets in whatever
// carries URLs, and dropEvent() replaces the text with the first of them.
DropLineEdit::DropLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setAcceptDrops(true);
}

void DropLineEdit::dragEnterEvent(QDragEnterEvent* event)
{
    // The base class is not called, so dragged plain text is not accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void DropLineEdit::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Of several dropped files only the first counts. setText() emits textChanged, so a folder
    // dropped on the INPA folder field is checked at once.
    setText(urls.first().toLocalFile());
    event->acceptProposedAction();
}

// The order of the steps matters: the tool bar makes buttons and the status light that later steps
// use, the coordinator follows once the widgets stand, and restoreSetup() comes last because it
// fills the fields and sets the buttons made before.
InpaEngineWindow::InpaEngineWindow(QWidget* parent)
    : QWidget(parent)
    , logger(Inpa::engineLogger())
{
    setWindowTitle(tr("INPA Engine"));
    resize(1000, 760);

    auto* runPage = new QWidget(this);
    auto* runLayout = new QVBoxLayout(runPage);
    runLayout->addWidget(buildToolBar());
    setupPanel = buildSetupPanel();
    runLayout->addWidget(setupPanel);

    inpaInfoLabel = new QLabel(runPage);
    inpaInfoLabel->setObjectName(QStringLiteral("inpaInfoLabel"));
    inpaInfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    runLayout->addWidget(inpaInfoLabel);

    textView = new QPlainTextEdit(runPage);
    textView->setObjectName(QStringLiteral("textView"));
    textView->setReadOnly(true);
    // The text view takes no focus, so key presses stay with the window, which accepts the focus
    // itself through StrongFocus below.
    textView->setFocusPolicy(Qt::NoFocus);
    QFont font(QStringLiteral("Consolas"), 10);
    // Where Consolas is missing, the hint asks for another fixed-width font, so that the columns
    // of the text frame still line up.
    font.setStyleHint(QFont::Monospace);
    textView->setFont(font);
    screen = new Inpa::InpaGraphicScreen(this);
    screen->setObjectName(QStringLiteral("screen"));
    // Connected here and not in buildToolBar(), because the screen does not exist yet when the bar
    // is built.
    connect(zoomOutButton, &QToolButton::clicked, screen, &Inpa::InpaGraphicScreen::zoomOut);
    connect(zoomInButton, &QToolButton::clicked, screen, &Inpa::InpaGraphicScreen::zoomIn);
    viewStack = new QStackedWidget(runPage);
    viewStack->setObjectName(QStringLiteral("viewStack"));
    // A stack shows the first widget added to it, which agrees with graphicButton being checked
    // from the start.
    viewStack->addWidget(screen);
    viewStack->addWidget(textView);
    runLayout->addWidget(viewStack, 1);
    runLayout->addWidget(buildBottomRow());

    editor = new IpoEditorWidget(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setFocusPolicy(Qt::NoFocus);
    tabs->addTab(runPage, tr("Run"));
    tabs->addTab(editor, tr("Editor"));
    // Connected after the tabs are in place, since adding the first one already emits
    // currentChanged.
    connect(tabs, &QTabWidget::currentChanged, this, &InpaEngineWindow::onTabChanged);
    connect(editor, &IpoEditorWidget::runRequested, this, &InpaEngineWindow::onRunEdited);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);

    setFocusPolicy(Qt::StrongFocus);
    coordinator = new InpaSessionCoordinator(this);
    connectCoordinator();
    restoreSetup();
}

// As a child of the window the coordinator would be deleted only by the base class, after the
// members of this class are gone. Deleting it by hand brings that forward.
InpaEngineWindow::~InpaEngineWindow()
{
    // The runner thread ends while everything it reports to still stands.
    delete coordinator;
    coordinator = nullptr;
}

// Builds the bar from left to right and fills the button members that the rest of the class uses.
// It runs before setupPanel, screen and viewStack are made, so it may refer to them only in code
// that runs later, such as the lambda of setupButton.
QWidget* InpaEngineWindow::buildToolBar()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Every button of the bar is made here, so they all leave the keyboard focus with the window;
    // the order of the calls is the order in the bar.
    const auto button
        = [this, bar](const QString& objectName, const QString& text, const QString& tip) {
              auto* b = new QToolButton(bar);
              b->setObjectName(objectName);
              b->setText(text);
              b->setToolTip(tip);
              b->setFocusPolicy(Qt::NoFocus);
              b->setToolButtonStyle(Qt::ToolButtonTextOnly);
              bar->addWidget(b);
              return b;
          };

    startInpaButton
        = button(QStringLiteral("startInpaButton"), tr("Start INPA"),
                 tr("Start the INPA start screen of the INPA folder (as INPALOAD.EXE)"));
    connect(startInpaButton, &QToolButton::clicked, this, &InpaEngineWindow::onStartInpa);
    findScriptButton = button(QStringLiteral("findScriptButton"), tr("Find script..."),
                              tr("Search the INPA folder's scripts (name, description, series) "
                                 "and start one, e.g. HC2_01"));
    connect(findScriptButton, &QToolButton::clicked, this, &InpaEngineWindow::onFindScript);
    runIpoButton = button(QStringLiteral("runIpoButton"), tr("Run IPO"),
                          tr("Run the IPO file from Setup (asks for one when none is set)"));
    auto* runMenu = new QMenu(runIpoButton);
    runMenu->addAction(tr("Choose IPO file and run..."), this, &InpaEngineWindow::chooseIpoAndRun);
    runIpoButton->setMenu(runMenu);
    // The button itself runs the file from the setup panel, and only its arrow opens the menu.
    runIpoButton->setPopupMode(QToolButton::MenuButtonPopup);
    connect(runIpoButton, &QToolButton::clicked, this, &InpaEngineWindow::onRunIpo);
    stopButton = button(QStringLiteral("stopButton"), tr("Stop"), tr("Stop the running script"));
    // The enabled state of this button doubles as the mark of a running script:
    // updateInpaButtons() takes a disabled Stop for idle.
    stopButton->setEnabled(false);
    connect(stopButton, &QToolButton::clicked, this, &InpaEngineWindow::onStop);
    bar->addSeparator();

    // Made now so the light reads "No script running" from the start; placed in the bottom row.
    statusLight = new QLabel(this);
    statusLight->setObjectName(QStringLiteral("statusLight"));
    statusTimer = new QTimer(this);
    statusTimer->setInterval(kStatusIntervalMs);
    connect(statusTimer, &QTimer::timeout, this, &InpaEngineWindow::refreshStatusLight);
    statusTimer->start();
    // Called once by hand, so the label has its text before the first timeout. The coordinator and
    // the screen are not made yet, so refreshStatusLight() must manage without them.
    refreshStatusLight();

    QToolButton* tools = button(QStringLiteral("toolsButton"), tr("Tools"),
                                tr("Job monitor, decompile, IPO editor, screenshot"));
    // The whole button opens the menu; it has no action of its own.
    tools->setPopupMode(QToolButton::InstantPopup);
    QMenu* toolsMenu = buildToolsMenu(tools);
    tools->setMenu(toolsMenu);

    auto* spacer = new QWidget(bar);
    // The empty widget takes all spare width and pushes the buttons that follow to the right edge.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    englishButton = button(
        QStringLiteral("englishButton"), tr("English"),
        tr("Show the script's screen and message boxes in English (machine translation,\nkept "
           "in translations/descriptions_de_en.json; a text is translated once it\nhas been on "
           "screen 2 s). Remembered per script; the text view stays German."));
    englishButton->setCheckable(true);
    englishButton->setEnabled(false);
    graphicButton = button(QStringLiteral("graphicButton"), tr("Graphic"),
                           tr("Graphic INPA screen (on) or plain-text frame (off)"));
    graphicButton->setCheckable(true);
    // Checked before the signal is connected; otherwise onViewToggled() would run now and use
    // viewStack and the zoom buttons before they exist.
    graphicButton->setChecked(true);
    connect(graphicButton, &QToolButton::toggled, this, &InpaEngineWindow::onViewToggled);
    connect(englishButton, &QToolButton::toggled, this, &InpaEngineWindow::onEnglishToggled);
    zoomOutButton
        = button(QStringLiteral("zoomOutButton"), QStringLiteral("\u2212"),
                 tr("Zoom out the INPA screen (Ctrl+wheel; double-click the screen = 100%)"));
    zoomInButton = button(
        QStringLiteral("zoomInButton"), QStringLiteral("+"),
        tr("Zoom in the INPA screen; drag to move it (Ctrl+wheel; double-click the screen = "
           "100%)"));
    bar->addSeparator();
    setupButton = button(QStringLiteral("setupButton"), tr("Setup"),
                         tr("INPA folder, EDIABAS (real car / simulator) and IPO file"));
    setupButton->setCheckable(true);
    // Each toggle shows or hides the panel and stores the choice at once; restoreSetup() blocks
    // this signal and therefore sets the panel itself.
    connect(setupButton, &QToolButton::toggled, this, [this](bool on) {
        setupPanel->setVisible(on);
        AppSettings::instance()->setValue(QLatin1String(InpaSettings::kGroup),
                                          QLatin1String(InpaSettings::kSetupVisibleKey), on);
    });
    return bar;
}

// The menu belongs to the given parent, here the Tools button, and is deleted with it.
QMenu* InpaEngineWindow::buildToolsMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(tr("&Job Monitor..."), this, &InpaEngineWindow::onShowJobMonitor);
    QMenu* decompile = menu->addMenu(tr("&Decompile"));
    decompile->addAction(tr("&Opcodes (disassembly)..."), this,
                         &InpaEngineWindow::onDecompileOpcodes);
    decompile->addAction(tr("&Pseudo-source (decompiled)..."), this,
                         &InpaEngineWindow::onDecompilePseudo);
    decompile->addAction(tr("&Script source..."), this, &InpaEngineWindow::onDecompileSource);
    menu->addAction(tr("&Edit in IPO editor..."), this, &InpaEngineWindow::onEditInEditor);
    menu->addAction(tr("Description &Translations (DE \u2192 EN)..."), this,
                    [this] { showDescriptionEditorDialog(this); });
    menu->addSeparator();
    QAction* png = menu->addAction(tr("Save screen as &PNG"), this, &InpaEngineWindow::onSavePng);
    png->setToolTip(tr("Saves to screenshots\\ in the working directory"));
    return menu;
}

// Lays the setup fields out in a grid of three rows: label, input and Browse button. Its handlers
// do not run while it is being built, as their signals are connected after the widgets have their
// first content.
QWidget* InpaEngineWindow::buildSetupPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("setupPanel"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    // Only the middle column with the inputs grows with the window.
    grid->setColumnStretch(1, 1);

    grid->addWidget(new QLabel(tr("INPA folder:"), panel), 0, 0);
    inpaFolderEdit = new DropLineEdit(panel);
    inpaFolderEdit->setObjectName(QStringLiteral("inpaFolderEdit"));
    inpaFolderEdit->setPlaceholderText(tr("INPA install folder, e.g. C:\\EC-APPS\\INPA ..."));
    inpaFolderEdit->setToolTip(
        tr("Folder with BIN, CFGDAT and SGDAT (an unpacked C:\\EC-APPS\\INPA).\nStart INPA "
           "runs its start screen; the series keys open the script lists.\nSimulator: each "
           "script uses <script>.json from the JSON field's folder."));
    grid->addWidget(inpaFolderEdit, 0, 1);
    auto* folderBrowse = new QPushButton(tr("Browse..."), panel);
    folderBrowse->setObjectName(QStringLiteral("inpaFolderBrowseButton"));
    connect(folderBrowse, &QPushButton::clicked, this, &InpaEngineWindow::onBrowseInpaFolder);
    grid->addWidget(folderBrowse, 0, 2);

    grid->addWidget(new QLabel(tr("EDIABAS:"), panel), 1, 0);
    auto* modeRow = new QHBoxLayout;
    modeCombo = new QComboBox(panel);
    modeCombo->setObjectName(QStringLiteral("modeCombo"));
    // "Real" gets index 0 and "Simulator" index 1, the value of kSimulatorIndex.
    modeCombo->addItems({ tr("Real"), tr("Simulator") });
    modeRow->addWidget(modeCombo);
    simJsonEdit = new DropLineEdit(panel);
    simJsonEdit->setObjectName(QStringLiteral("simJsonEdit"));
    simJsonEdit->setPlaceholderText(tr("Simulator JSON (e.g. MSD80.json) ..."));
    modeRow->addWidget(simJsonEdit, 1);
    grid->addLayout(modeRow, 1, 1);
    simJsonBrowseButton = new QPushButton(tr("Browse..."), panel);
    simJsonBrowseButton->setObjectName(QStringLiteral("simJsonBrowseButton"));
    connect(simJsonBrowseButton, &QPushButton::clicked, this, &InpaEngineWindow::onBrowseSimJson);
    grid->addWidget(simJsonBrowseButton, 1, 2);
    // Adding the items has already selected index 0 without this handler, so restoreSetup() calls
    // onModeChanged() itself for the first state.
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &InpaEngineWindow::onModeChanged);

    grid->addWidget(new QLabel(tr("IPO file:"), panel), 2, 0);
    ipoEdit = new DropLineEdit(panel);
    ipoEdit->setObjectName(QStringLiteral("ipoEdit"));
    ipoEdit->setPlaceholderText(tr("Path to .ipo file ..."));
    grid->addWidget(ipoEdit, 2, 1);
    auto* ipoBrowse = new QPushButton(tr("Browse..."), panel);
    ipoBrowse->setObjectName(QStringLiteral("ipoBrowseButton"));
    connect(ipoBrowse, &QPushButton::clicked, this, &InpaEngineWindow::onBrowse);
    grid->addWidget(ipoBrowse, 2, 2);

    // textChanged comes for typing, dropping and browsing alike, so none of these needs a check of
    // its own. While typing, the folder is looked at after each character.
    connect(inpaFolderEdit, &QLineEdit::textChanged, this, &InpaEngineWindow::onInpaFolderChanged);
    return panel;
}

// Needs buildToolBar() to have run, because the status light that moves into this row is made
// there.
QWidget* InpaEngineWindow::buildBottomRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    messageLabel = new QLabel(row);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message takes all spare width, which keeps the light at the right edge.
    layout->addWidget(messageLabel, 1);
    statusLight->setParent(row);
    statusLight->setToolTip(
        tr("Green: the script runs. Amber: waiting for an ECU job, the script is busy without "
           "refreshing its screen, or it halted its refresh. Blue: a script message waits for "
           "you. Red: script error."));
    layout->addWidget(statusLight);
    return row;
}

// Fills the setup panel from the settings. Signals are blocked while the widgets are set, so the
// handlers that depend on them are called by hand, each after its widget has its value.
void InpaEngineWindow::restoreSetup()
{
    QString folder = setting(InpaSettings::kFolderKey, InpaSettings::kDefaultFolder);
    // The usual folder is tried only when the settings give none, and it is taken only if it
    // exists; otherwise the field stays empty.
    if (folder.isEmpty() && QFileInfo(QStringLiteral("C:/EC-APPS/INPA")).isDir())
        folder = QStringLiteral("C:\\EC-APPS\\INPA");
    {
        // Blocked so that the folder is checked exactly once, by the call below. That call is
        // needed anyway: setting an empty text on an empty field emits nothing, and the info label
        // would stay blank.
        const QSignalBlocker block(inpaFolderEdit);
        inpaFolderEdit->setText(folder);
    }
    onInpaFolderChanged();

    // Without a folder the panel opens whatever was stored, since that is where one has to be
    // entered.
    const bool visible = folder.isEmpty()
        || AppSettings::instance()
               ->value(QLatin1String(InpaSettings::kGroup),
                       QLatin1String(InpaSettings::kSetupVisibleKey),
                       InpaSettings::kDefaultSetupVisible)
               .toBool();
    {
        // Restoring is no toggle by the user: nothing to store.
        const QSignalBlocker block(setupButton);
        setupButton->setChecked(visible);
    }
    // The blocked toggle did not reach the lambda in buildToolBar(), so the panel is shown or
    // hidden here.
    setupPanel->setVisible(visible);
    onModeChanged();
}

// Checks the folder in the field and sets the info label, the two flags and the buttons by the
// result. An empty field, a folder that is no installation and one without a start script each get
// a text of their own.
void InpaEngineWindow::onInpaFolderChanged()
{
    const QString root = inpaFolderEdit->text().trimmed();
    // Both flags are cleared first, so each branch sets only what it has found and nothing remains
    // from the previous folder.
    hasInstall = false;
    hasStartScript = false;
    if (root.isEmpty()) {
        inpaInfoLabel->setText(tr("INPA folder: none (Start INPA needs an unpacked "
                                  "C:\\EC-APPS\\INPA)"));
    } else if (const std::unique_ptr<Inpa::InpaInstance> install = Inpa::InpaInstance::load(root);
               !install) {
        inpaInfoLabel->setText(tr("No INPA install here (needs CFGDAT and SGDAT)"));
    } else {
        // install was declared in the condition above and is still in scope in this branch. It is
        // freed at the end of the if; only the flags and the label text outlast it.
        hasInstall = true;
        hasStartScript = !install->startScriptPath().isEmpty();
        // One arg() call with three strings fills all places in a single pass, so a "%1" within
        // the title is not taken for a placeholder.
        QString text = QStringLiteral("%1 - %2 - root %3")
                           .arg(install->title.isEmpty() ? QStringLiteral("INPA") : install->title,
                                install->summaryText(), QDir::toNativeSeparators(install->root));
        // The folder still counts as an installation: Start INPA is disabled, but Find script
        // remains available.
        if (!hasStartScript)
            text += QStringLiteral(" - no %1.IPO in CFGDAT or SGDAT")
                        .arg(install->isGerman() ? QStringLiteral("STARTGER")
                                                 : QStringLiteral("STARTUS"));
        inpaInfoLabel->setText(text);
    }
    updateInpaButtons();
}

// Has to be called after each change of stopButton's enabled state or of the two flags, as nothing
// else here links them to these buttons. With an installation but no start script, an idle window
// offers Find script only; while a script runs, both are off.
void InpaEngineWindow::updateInpaButtons()
{
    const bool idle = !stopButton->isEnabled();
    startInpaButton->setEnabled(idle && hasStartScript);
    findScriptButton->setEnabled(idle && hasInstall);
}

void InpaEngineWindow::onBrowse()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open IPO file"), QString(),
                                                      tr("IPO files (*.ipo)"));
    // A cancelled dialog returns an empty path, and the field keeps its text.
    if (!path.isEmpty())
        ipoEdit->setText(path);
}

void InpaEngineWindow::onBrowseSimJson()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open simulator JSON"), QString(),
                                                      tr("JSON files (*.json)"));
    if (!path.isEmpty())
        simJsonEdit->setText(path);
}

void InpaEngineWindow::onBrowseInpaFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("INPA folder (with BIN, CFGDAT, SGDAT)"), inpaFolderEdit->text().trimmed(),
        QFileDialog::ShowDirsOnly);
    // Setting the text triggers onInpaFolderChanged(), so the chosen folder is checked without a
    // further call.
    if (!folder.isEmpty())
        inpaFolderEdit->setText(QDir::toNativeSeparators(folder));
}

// Only enables or disables the JSON field and its button; a path entered there survives a change
// to "Real" and back.
void InpaEngineWindow::onModeChanged()
{
    const bool simulator = modeCombo->currentIndex() == kSimulatorIndex;
    simJsonEdit->setEnabled(simulator);
    simJsonBrowseButton->setEnabled(simulator);
}

void InpaEngineWindow::onViewToggled(bool graphic)
{
    // The cast gives both branches of the conditional one type; the two widget classes share only
    // a base class.
    viewStack->setCurrentWidget(graphic ? static_cast<QWidget*>(screen) : textView);
    // Zooming acts on the graphic screen alone, so its buttons are off in the text view.
    zoomOutButton->setEnabled(graphic);
    zoomInButton->setEnabled(graphic);
    // Hands the keyboard back to the window, as the view that was just hidden may have held it.
    setFocus(Qt::OtherFocusReason);
}

void InpaEngineWindow::onTabChanged(int index)
{
    // Any tab but the editor gives the focus to the window, so that key presses arrive there
    // again.
    if (tabs->widget(index) != editor) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString path = ipoEdit->text().trimmed();
    // The file from the setup panel is opened only while the editor has none, so switching tabs
    // does not replace a file being edited.
    if (!editor->hasOpenFile() && !path.isEmpty() && QFileInfo(path).isFile())
        editor->openFile(path);
}

void InpaEngineWindow::closeEvent(QCloseEvent* e)
{
    // The editor decides whether its changes may be dropped. If not, the event is ignored and the
    // window stays open.
    if (!editor->confirmDiscardChanges()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}
