/*
 * Lets the user try a style, colour theme and font on the running application, then keep or drop
 * them. Construction captures the stored settings and the live look, fills the controls from them
 * and connects their change signals last. From then on a change reads all the controls and applies
 * them to the whole application, while OK writes the same values to AppSettings. Cancel, or
 * destruction without acceptance, puts the captured look back. Theme names arrive separately
 * through onThemesReady, which selects the remembered theme without a preview.
 */
#include "shell/ui/themeselectiondialog.h"

#include "shell/appearancehost.h"
#include "shell/appearancesettings.h"
#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "shell/themescanner.h"
#include "ui_themeselectiondialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>

using namespace LookSettings;

namespace {
const char kThemeProperty[] = "theme";
}

ThemeSelectionDialog::ThemeSelectionDialog(AppearanceHost* mainWindow, QWidget* parent)
    : QDialog(parent)
    , m_mainWindow(mainWindow)
    , m_ui(std::make_unique<Ui::ThemeSelectionDialog>())
{
    // A QPointer would still be set while a dying main window deletes this dialog as its child,
    // after its host part is gone; destroyed() comes before that.
    if (QObject* host = dynamic_cast<QObject*>(mainWindow))
        connect(host, &QObject::destroyed, this, [this] { m_mainWindow = nullptr; });
    // Must run before buildUi: the controls are filled from m_previous, and the live look has to
    // be captured before a preview can change it.
    loadCurrentSettings();
    buildUi();
}

ThemeSelectionDialog::~ThemeSelectionDialog()
{
    // Escape and the title bar's close button reject the dialog without passing through the button
    // box, so this is where their preview is undone. After OK the result is Accepted and the new
    // look stays.
    if (result() != QDialog::Accepted && !m_restoring)
        restorePreviousLook();
}

void ThemeSelectionDialog::loadCurrentSettings()
{
    const AppSettings* s = AppSettings::instance();
    const QString group = QLatin1String(kGroup);
    m_previous.baseStyle
        = s->value(group, QLatin1String(kBaseStyleKey), QLatin1String(kDefaultBaseStyle))
              .toString();
    m_previous.colorTheme = s->value(group, QLatin1String(kColorThemeKey), QString()).toString();
    m_previous.fontFamily
        = s->value(group, QLatin1String(kFontFamilyKey), QLatin1String(kDefaultFontFamily))
              .toString();
    // A family this system lacks (the default one is Windows') would leave the font combo on
    // its first family, and OK would switch every window to that; the font in use stays instead.
    if (!QFontDatabase::families().contains(m_previous.fontFamily))
        m_previous.fontFamily = QFontInfo(QApplication::font()).family();
    m_previous.fontSize = s->value(group, QLatin1String(kFontSizeKey), kDefaultFontSize).toInt();
    m_previous.fontBold = s->value(group, QLatin1String(kFontBoldKey), false).toBool();
    m_previous.fontItalic = s->value(group, QLatin1String(kFontItalicKey), false).toBool();
    m_previous.mdiAreaThemeBg = s->value(group, QLatin1String(kMdiAreaThemeBgKey), false).toBool();
    // These three are taken from the running application, because the settings group read above
    // has no keys for them.
    m_previous.palette = QApplication::palette();
    m_previous.styleSheet = qApp->styleSheet();
    m_previous.currentTheme = qApp->property(kThemeProperty);
}

void ThemeSelectionDialog::buildUi()
{
    m_ui->setupUi(this);

    fillStyles();
    startThemeScan();
    fillFonts();
    m_ui->spnSize->setValue(m_previous.fontSize);
    m_ui->chkBold->setChecked(m_previous.fontBold);
    m_ui->chkItalic->setChecked(m_previous.fontItalic);
    m_ui->chkMdiBackground->setChecked(m_previous.mdiAreaThemeBg);

    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, [this] {
        // Saved before accept(), so that whoever reacts to the accepted() signal already finds the
        // new settings.
        saveSettings();
        accept();
    });
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, [this] {
        restorePreviousLook();
        reject();
    });

    // Connected last so that filling the controls previews nothing.
    connect(m_ui->cmbStyle, &QComboBox::currentIndexChanged, this,
            &ThemeSelectionDialog::onPreviewChanged);
    connect(m_ui->lstThemes, &QListWidget::currentRowChanged, this,
            &ThemeSelectionDialog::onPreviewChanged);
    connect(m_ui->cmbFont, &QComboBox::currentIndexChanged, this,
            &ThemeSelectionDialog::onPreviewChanged);
    connect(m_ui->spnSize, &QSpinBox::valueChanged, this, &ThemeSelectionDialog::onPreviewChanged);
    connect(m_ui->chkBold, &QCheckBox::toggled, this, &ThemeSelectionDialog::onPreviewChanged);
    connect(m_ui->chkItalic, &QCheckBox::toggled, this, &ThemeSelectionDialog::onPreviewChanged);
    connect(m_ui->chkMdiBackground, &QCheckBox::toggled, this,
            &ThemeSelectionDialog::onPreviewChanged);
}

void ThemeSelectionDialog::fillStyles()
{
    m_ui->cmbStyle->addItem(tr("Default (Built-in)"), QString::fromLatin1(kDefaultBaseStyle));
    // The item shows the factory's spelling and carries the lower-case key as data; "Fusion" is
    // listed, "fusion" is saved and later looked up.
    for (const QString& key : QStyleFactory::keys())
        m_ui->cmbStyle->addItem(key, key.toLower());
    int index = 0;
    // A style that is no longer installed gives -1 from findData, which qMax turns into 0, the
    // built-in entry.
    if (!m_previous.baseStyle.isEmpty() && m_previous.baseStyle != QLatin1String(kDefaultBaseStyle))
        index = qMax(0, m_ui->cmbStyle->findData(m_previous.baseStyle));
    m_ui->cmbStyle->setCurrentIndex(index);
}

void ThemeSelectionDialog::fillFonts()
{
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isPrivateFamily(family))
            m_ui->cmbFont->addItem(family);
    }
    const int index
        = m_ui->cmbFont->findText(m_previous.fontFamily, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_ui->cmbFont->setCurrentIndex(index);
}

void ThemeSelectionDialog::startThemeScan()
{
    // Row 0 stands for "no theme" throughout this class, and theme names start at row 1. The list
    // is disabled during the scan so that the loading text in row 1 cannot be chosen as a theme.
    m_ui->lstThemes->addItem(tr("(None — use base style colors)"));
    m_ui->lstThemes->addItem(tr("Loading themes…"));
    m_ui->lstThemes->setCurrentRow(0);
    m_ui->lstThemes->setEnabled(false);

    // The scanner and its thread delete themselves; if this dialog goes first, the connection
    // dies with it and the result is dropped.
    auto* scanner = new ThemeScanner;
    connect(scanner, &ThemeScanner::themesReady, this, &ThemeSelectionDialog::onThemesReady);
    scanner->start();
}

void ThemeSelectionDialog::onThemesReady(const QMap<QString, qt_themes::Theme>& themes)
{
    QListWidget* list = m_ui->lstThemes;
    // Clears everything below row 0. The rows move up after each removal, so the index stays 1,
    // and takeItem hands over ownership, hence the delete. With only the loading text present, the
    // count goes from 2 to 1 in one pass.
    while (list->count() > 1)
        delete list->takeItem(1);
    for (auto it = themes.cbegin(); it != themes.cend(); ++it)
        list->addItem(it.key());
    list->setEnabled(true);

    if (m_previous.colorTheme.isEmpty())
        return;
    for (int row = 1; row < list->count(); ++row) {
        if (list->item(row)->text() == m_previous.colorTheme) {
            // The remembered theme is part of the look already in use, so selecting it must not
            // trigger a preview. If no row matches, row 0 stays selected.
            const QSignalBlocker blocker(list);
            list->setCurrentRow(row);
            return;
        }
    }
}

QString ThemeSelectionDialog::chosenTheme() const
{
    const QListWidget* list = m_ui->lstThemes;
    // The row is -1 when nothing is current and 0 for "no theme"; both give an empty name, and
    // currentItem() is only used where an item exists.
    return list->currentRow() > 0 ? list->currentItem()->text() : QString();
}

// The documents area background is not part of the result; callers read its check box themselves.
AppearanceSettings ThemeSelectionDialog::settingsFromControls() const
{
    AppearanceSettings s;
    s.baseStyle = m_ui->cmbStyle->currentData().toString();
    s.colorTheme = chosenTheme();
    s.fontFamily = m_ui->cmbFont->currentText();
    s.fontSize = m_ui->spnSize->value();
    s.fontBold = m_ui->chkBold->isChecked();
    s.fontItalic = m_ui->chkItalic->isChecked();
    return s;
}

void ThemeSelectionDialog::onPreviewChanged()
{
    // Ignores control signals while restorePreviousLook runs, as they would apply the dropped look
    // over the restored one.
    if (m_restoring)
        return;
    settingsFromControls().apply();
    if (m_mainWindow) {
        m_mainWindow->applyMdiAreaBackground(m_ui->chkMdiBackground->isChecked());
        m_mainWindow->repolishSubWindows();
    }
}

// Writes the same keys that loadCurrentSettings reads, so the next dialog starts from these
// values. Nothing is applied here, because each change was already previewed.
void ThemeSelectionDialog::saveSettings()
{
    AppSettings* s = AppSettings::instance();
    const QString group = QLatin1String(kGroup);
    s->setValue(group, QLatin1String(kFontFamilyKey), m_ui->cmbFont->currentText());
    s->setValue(group, QLatin1String(kFontSizeKey), m_ui->spnSize->value());
    s->setValue(group, QLatin1String(kFontBoldKey), m_ui->chkBold->isChecked());
    s->setValue(group, QLatin1String(kFontItalicKey), m_ui->chkItalic->isChecked());
    s->setValue(group, QLatin1String(kBaseStyleKey), m_ui->cmbStyle->currentData().toString());
    s->setValue(group, QLatin1String(kColorThemeKey), chosenTheme());
    s->setValue(group, QLatin1String(kMdiAreaThemeBgKey), m_ui->chkMdiBackground->isChecked());
}

void ThemeSelectionDialog::restorePreviousLook()
{
    // Blocks previews until the look is back. If the factory cannot create the style, the current
    // one stays and the remaining steps still run.
    m_restoring = true;
    // "default" names no style of the factory; mapping it as apply() does is what makes Cancel
    // undo a previewed style.
    if (QStyle* style
        = QStyleFactory::create(AppearanceSettings::effectiveStyle(m_previous.baseStyle)))
        QApplication::setStyle(style);
    // Has to follow setStyle, which resets the application's palette when the style changes.
    QApplication::setPalette(m_previous.palette);
    qApp->setStyleSheet(m_previous.styleSheet);
    // Rebuilt from the remembered values, including the substitute family that loadCurrentSettings
    // chose if the stored one was not installed.
    QApplication::setFont(AppearanceSettings::makeFont(m_previous.fontFamily, m_previous.fontSize,
                                                       m_previous.fontBold, m_previous.fontItalic));
    // The documents area reads the current theme from this property, so it must not keep
    // following a theme that was only previewed.
    qApp->setProperty(kThemeProperty, m_previous.currentTheme);
    // Comes last so that the sub-windows are repolished with the restored style, palette and theme
    // property in place.
    if (m_mainWindow) {
        m_mainWindow->applyMdiAreaBackground(m_previous.mdiAreaThemeBg);
        m_mainWindow->repolishSubWindows();
    }
    m_restoring = false;
}
