/*
 * Builds the dark style sheet and puts it on the application. The rules are fixed text in two
 * blocks: the general widget rules and the item check box rules, which can also be had alone for a
 * look that otherwise relies on the palette. styleSheet() joins the font's rules with both blocks
 * and changes nothing itself, while applyToApplication() sets theme, palette and sheet in turn.
 * The palette comes from AppStartup, so the colours live in two places that have to agree.
 */
#include "app/darklook.h"

#include "app/appstartup.h"
#include "shell/appearancesettings.h"
#include "shell/qtthemes.h"

#include <QApplication>

namespace DarkLook {

namespace {

// Fusion draws an item view's check box in the dark palette's own colours, all but invisible on
// the dark cell; both looks carry these rules.
const char kItemIndicatorRules[] = R"(
QAbstractItemView::indicator { width: 14px; height: 14px; }
QAbstractItemView::indicator:unchecked { background: #505055; border: 1px solid #a8a8a8;
    border-radius: 2px; }
QAbstractItemView::indicator:checked { background: #569CD6; border: 1px solid #9cc8ee;
    border-radius: 2px; image: url(:/icons/look/check.svg); }
QAbstractItemView::indicator:indeterminate { background: #3a5f80; border: 1px solid #9cc8ee;
    border-radius: 2px; }
QAbstractItemView::indicator:hover { border-color: #E0A85F; }
QAbstractItemView::indicator:disabled { background: #2d2d30; border-color: #5a5a5a; }
)";

// Many colours here repeat darkPalette() in hexadecimal: #252526 is its Window (37, 37, 38),
// #1e1e1e its Base (30, 30, 30), #d4d4d4 its text (212, 212, 212), #264F78 its Highlight (38, 79,
// 120) and #569CD6 its Link (86, 156, 214). Change both together, or widgets drawn from the
// palette will stand out from those the sheet covers. The last rule applies to labels whose
// dynamic property "heading" is true; Qt does not restyle a label by itself when that property
// changes later.
const char kRules[] = R"(
QGroupBox { border: 1px solid #3c3c3c; border-radius: 4px; margin-top: 12px; padding-top: 6px;
    background: #252526; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 10px;
    padding: 0 6px; color: #E0A85F; font-weight: bold; }
QPushButton { background: #2d2d30; color: #d4d4d4; border: 1px solid #3c3c3c; border-radius: 3px;
    padding: 4px 14px; min-height: 20px; }
QPushButton:hover { background: #3a3a3d; border-color: #569CD6; }
QPushButton:pressed { background: #1f1f21; }
QPushButton:checked { background: #264F78; border-color: #569CD6; color: white; }
QPushButton:disabled { color: #6a6a6a; border-color: #2a2a2a; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: #1e1e1e;
    color: #d4d4d4; border: 1px solid #3c3c3c; border-radius: 3px; padding: 3px 6px;
    selection-background-color: #264F78; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QComboBox:focus { border: 1px solid #569CD6; }
QTabWidget::pane { border: 1px solid #3c3c3c; background: #252526; top: -1px; }
QTabBar::tab { background: #2d2d30; color: #9c9c9c; border: 1px solid #3c3c3c; border-bottom: none;
    padding: 5px 14px; margin-right: 2px; border-top-left-radius: 3px;
    border-top-right-radius: 3px; }
QTabBar::tab:hover { color: #d4d4d4; background: #3a3a3d; }
QTabBar::tab:selected { color: #E0A85F; background: #252526; border-bottom: 2px solid #E0A85F; }
QHeaderView::section { background: #2d2d30; color: #E0A85F; border: none;
    border-right: 1px solid #3c3c3c; border-bottom: 1px solid #3c3c3c; padding: 4px 8px;
    font-weight: bold; }
QTableView, QTreeView, QListView { background: #1e1e1e; alternate-background-color: #232325;
    color: #d4d4d4; gridline-color: #2d2d30; selection-background-color: #264F78;
    selection-color: white; border: 1px solid #3c3c3c; }
QMenuBar { background: #252526; color: #d4d4d4; }
QMenuBar::item:selected { background: #2d2d30; color: #E0A85F; }
QMenu { background: #252526; color: #d4d4d4; border: 1px solid #3c3c3c; }
QMenu::item:selected { background: #264F78; color: white; }
QMenu::separator { height: 1px; background: #3c3c3c; margin: 4px 8px; }
QToolBar { background: #252526; border: none; spacing: 4px; padding: 3px; }
QToolButton { background: transparent; color: #d4d4d4; border: 1px solid transparent;
    border-radius: 3px; padding: 4px 8px; }
QToolButton:hover { background: #2d2d30; border-color: #3c3c3c; }
QToolButton:checked { background: #264F78; color: white; }
QStatusBar { background: #252526; color: #9c9c9c; border-top: 1px solid #3c3c3c; }
QStatusBar QLabel { color: #d4d4d4; }
QDockWidget::title { background: #2d2d30; color: #E0A85F; padding: 4px 8px;
    border-bottom: 1px solid #3c3c3c; font-weight: bold; }
QCheckBox, QRadioButton { color: #d4d4d4; spacing: 6px; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; }
QCheckBox::indicator:unchecked, QRadioButton::indicator:unchecked { background: #1e1e1e;
    border: 1px solid #3c3c3c; border-radius: 2px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: #569CD6; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: #569CD6; }
QSlider::groove:horizontal { background: #1e1e1e; height: 4px; border-radius: 2px;
    border: 1px solid #3c3c3c; }
QSlider::handle:horizontal { background: #569CD6; width: 12px; margin: -5px 0; border-radius: 6px; }
QSlider::handle:horizontal:hover { background: #E0A85F; }
QProgressBar { background: #1e1e1e; border: 1px solid #3c3c3c; border-radius: 3px; color: #d4d4d4;
    text-align: center; }
QProgressBar::chunk { background: #569CD6; border-radius: 2px; }
QScrollBar:vertical { background: #1e1e1e; width: 14px; margin: 0; }
QScrollBar:horizontal { background: #1e1e1e; height: 14px; margin: 0; }
QScrollBar::handle:vertical { background: #6e6e73; min-height: 32px; border-radius: 5px;
    margin: 2px; }
QScrollBar::handle:horizontal { background: #6e6e73; min-width: 32px; border-radius: 5px;
    margin: 2px; }
QScrollBar::handle:hover { background: #569CD6; }
QScrollBar::handle:pressed { background: #E0A85F; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QToolTip { background: #323232; color: #d4d4d4; border: 1px solid #569CD6; padding: 3px; }
QSplitter::handle { background: #3c3c3c; }
QSplitter::handle:horizontal { width: 3px; }
QSplitter::handle:vertical { height: 3px; }
QSplitter::handle:hover { background: #569CD6; }
QLabel[heading="true"] { color: #E0A85F; font-weight: bold; }
)";

} // namespace

// Used where the palette alone makes the look. Within these rules order counts, since the later of
// two equally specific rules wins: the disabled rule comes last, so a checked but disabled box
// gets the grey background. The text is read as Latin-1, so characters outside that set would come
// out wrong.
QString itemIndicatorStyleSheet()
{
    return QString::fromLatin1(kItemIndicatorRules).trimmed();
}

QString styleSheet(const QFont& font)
{
    // pointSize() is -1 for a font whose size was set in pixels; the default size then stands in,
    // as a style sheet needs a positive one.
    const int size = font.pointSize() > 0 ? font.pointSize() : LookSettings::kDefaultFontSize;
    // The font's rules come first so that the dark rules can override them at equal specificity,
    // for example with bold titles. Trimming them is harmless to the join, because both rule
    // blocks begin with a line break.
    return AppearanceSettings::fontStyleSheet(font.family(), size, font.bold(), font.italic())
               .trimmed()
        + QString::fromLatin1(kRules) + QString::fromLatin1(kItemIndicatorRules);
}

// Takes effect at once for the whole application and stores nothing. The order matters: the
// palette is set after the theme, so it is the dark one that stays in force.
void applyToApplication()
{
    qt_themes::applyTheme(std::nullopt, QString::fromLatin1(LookSettings::kBuiltInStyle));
    // Removes the previous sheet first, so that its rules are gone before the palette changes.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(AppStartup::darkPalette());
    // The font is read at this moment and written into the sheet. Set the application font before
    // calling this; after a later font change the sheet has to be built again.
    qApp->setStyleSheet(styleSheet(QApplication::font()));
}

} // namespace DarkLook
