/*
 * Fills a font picker from the stored look settings and redraws a sample whenever family or size
 * changes. Both the box's accepting button and Apply close the dialog as accepted, after which the
 * caller reads the selection.
 */
#include "shell/ui/fontselectiondialog.h"

#include "shell/appsettings.h"
#include "shell/looksettings.h"
#include "ui_fontselectiondialog.h"

#include <QPushButton>

using namespace LookSettings;

FontSelectionDialog::FontSelectionDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::FontSelectionDialog>())
{
    m_ui->setupUi(this);

    const AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(kGroup);
    m_ui->cmbFont->setCurrentFont(QFont(
        settings->value(group, QLatin1String(kFontFamilyKey), QLatin1String(kDefaultFontFamily))
            .toString()));
    // The spin box clamps the value to its own range, so an unreadable setting, which toInt()
    // turns into 0, still gives a size it allows.
    m_ui->spnSize->setValue(
        settings->value(group, QLatin1String(kFontSizeKey), kDefaultFontSize).toInt());

    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The form has to keep its Apply button, as the pointer is used without a check.
    QPushButton* apply = m_ui->buttonBox->button(QDialogButtonBox::Apply);
    apply->setText(tr("Apply"));
    // Apply does not trigger the box's accepted() signal, so it needs a connection of its own.
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);

    connect(m_ui->cmbFont, &QFontComboBox::currentFontChanged, this,
            &FontSelectionDialog::updatePreview);
    connect(m_ui->spnSize, &QSpinBox::valueChanged, this, &FontSelectionDialog::updatePreview);
    // The change signals are connected only after the stored values are set, so the first preview
    // is drawn by hand.
    updatePreview();
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
FontSelectionDialog::~FontSelectionDialog() = default;

QString FontSelectionDialog::selectedFamily() const
{
    return m_ui->cmbFont->currentFont().family();
}

int FontSelectionDialog::selectedSize() const
{
    return m_ui->spnSize->value();
}

void FontSelectionDialog::updatePreview()
{
    m_ui->lblPreview->setFont(QFont(m_ui->cmbFont->currentFont().family(), m_ui->spnSize->value()));
    // In a fixed-width font the two numbers line up: both start after 28 characters, 26 plus 2
    // spaces and 22 plus 6.
    m_ui->lblPreview->setText(QStringList{
        tr("The quick brown fox jumps over the lazy dog."),
        QStringLiteral("1234567890 +-*/= []{}()<>"),
        QStringLiteral("STATUS_DREHZAHL_WERT [rpm]  6500.00"),
        QStringLiteral("STATUS_LAMBDA_WERT [λ]      1.023"),
    }
                                  .join(QLatin1Char('\n')));
}
