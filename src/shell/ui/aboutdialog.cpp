/*
 * Fills the About box from the application's identity, the settings and the crash folder, all in
 * the constructor. The settings are read once, so a later change shows only in a new dialog.
 * Donation clicks pass through a replaceable opener, while the update button hands over to
 * UpdateManager and waits for its finished signal.
 */
#include "shell/ui/aboutdialog.h"

#include "ui_aboutdialog.h"

#include "diagnostics/crashdumpfilter.h"
#include "diagnostics/ui/updatemanager.h"
#include "shell/aboutsettings.h"
#include "shell/appsettings.h"
#include "shell/qrcodeimage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

namespace {

constexpr int kQrSide = 120;

// Trimmed, so a value of blanks counts as empty, which is what the callers test to hide or skip a
// part.
QString aboutValue(const char* key)
{
    return AppSettings::instance()
        ->value(QString::fromLatin1(AboutSettings::kGroup), QString::fromLatin1(key))
        .toString()
        .trimmed();
}

// An empty address hides the button. The icon replaces the caption only when an image is named and
// gives a non-null icon; otherwise a full URL shows its host alone, and an address without a
// scheme, which has no host, shows whole.
void showDonationButton(QPushButton* button, const QString& address, const QString& image)
{
    button->setVisible(!address.isEmpty());
    button->setToolTip(address);
    const QIcon icon(image);
    if (!image.isEmpty() && !icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(96, 32));
        button->setText(QString());
    } else {
        const QString host = QUrl(address).host();
        button->setText(host.isEmpty() ? address : host);
    }
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::AboutDialog>())
    , m_urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // Must come first, since all that follows uses the widgets it creates. It also connects the
    // donation slots by their on_object_signal names, so renaming a button or its slot breaks the
    // link.
    m_ui->setupUi(this);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showIdentity();
    showCredit();
    showCrashLink();
    showDonations();
    connect(m_ui->btnCheckUpdate, &QPushButton::clicked, this, &AboutDialog::onCheckForUpdates);
}

// Defined here, where Ui::AboutDialog is complete; the unique_ptr could not delete the type the
// header only declares.
AboutDialog::~AboutDialog() = default;

void AboutDialog::setUrlOpener(UrlOpener opener)
{
    m_urlOpener = std::move(opener);
}

void AboutDialog::showIdentity()
{
    const QString name = QGuiApplication::applicationDisplayName();
    // An empty name or version leaves the text from the form in place.
    if (!name.isEmpty())
        m_ui->lblAppName->setText(name);
    const QString version = QCoreApplication::applicationVersion();
    if (!version.isEmpty())
        m_ui->lblVersion->setText(tr("build %1").arg(version));
}

void AboutDialog::showCredit()
{
    const QString text = aboutValue(AboutSettings::kCreditTextKey);
    const QString mail = aboutValue(AboutSettings::kCreditMailKey);
    // One of the two is enough. With a mail address alone the line starts with a blank, which
    // trimmed() removes below.
    if (text.isEmpty() && mail.isEmpty())
        return;
    // Settings text goes into rich text, so it is escaped, and the address travels as a URL.
    QString line = text.toHtmlEscaped();
    if (!mail.isEmpty()) {
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        url.setPath(mail);
        line += QStringLiteral(" <a href=\"%1\">%2</a>")
                    .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), mail.toHtmlEscaped());
    }
    // Appended to the label's present text, so a second call would add the credit twice.
    m_ui->lblInfo->setText(m_ui->lblInfo->text()
                           + QStringLiteral("<p align=\"center\">%1</p>").arg(line.trimmed()));
}

void AboutDialog::showCrashLink()
{
    m_crashFolder = CrashDumpFilter::crashFolder();
    // A URL made from the path: "file:///" + "/home/..." would give four slashes, and a '#' or
    // '%' in a folder name would be read as URL syntax.
    const QString url = QUrl::fromLocalFile(m_crashFolder).toString(QUrl::FullyEncoded);
    m_ui->lblCrashes->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), tr("Crash dumps")));
    m_ui->lblCrashes->setTextFormat(Qt::RichText);
    m_ui->lblCrashes->setOpenExternalLinks(true);
}

void AboutDialog::showDonations()
{
    m_donationUrl1 = aboutValue(AboutSettings::kDonationUrl1Key);
    m_donationUrl2 = aboutValue(AboutSettings::kDonationUrl2Key);
    // The first address that is set supplies the QR code. With only the second one set, its code
    // shows and the first button stays hidden.
    const QString first = m_donationUrl1.isEmpty() ? m_donationUrl2 : m_donationUrl1;
    m_ui->donateFrame->setVisible(!first.isEmpty());
    if (first.isEmpty())
        return;
    m_ui->lblDonate->setText(aboutValue(AboutSettings::kDonationTextKey));
    m_ui->lblDonate->setVisible(!m_ui->lblDonate->text().isEmpty());
    showDonationButton(m_ui->btnDonate1, m_donationUrl1,
                       aboutValue(AboutSettings::kDonationImage1Key));
    showDonationButton(m_ui->btnDonate2, m_donationUrl2,
                       aboutValue(AboutSettings::kDonationImage2Key));
    m_ui->lblQr->setPixmap(QPixmap::fromImage(QrCodeImage::render(first, kQrSide)));
}

void AboutDialog::on_lblCrashes_linkActivated(const QString& link)
{
    if (m_urlOpener)
        m_urlOpener(QUrl(link));
}

void AboutDialog::onCheckForUpdates()
{
    // Disabled until the check ends, so further clicks cannot start another one from this dialog.
    m_ui->btnCheckUpdate->setEnabled(false);
    m_ui->btnCheckUpdate->setText(tr("Checking…"));
    UpdateManager* manager = UpdateManager::checkForUpdates(true, this);
    const auto restore = [this] {
        m_ui->btnCheckUpdate->setText(tr("Check for Updates"));
        m_ui->btnCheckUpdate->setEnabled(true);
    };
    // Without a manager no finished signal will come, so the button is restored at once.
    if (!manager) {
        restore();
        return;
    }
    // With the dialog as context the connection ends with it, so restore never runs on a deleted
    // dialog.
    connect(manager, &UpdateManager::finished, this, restore);
}

void AboutDialog::on_btnDonate1_clicked()
{
    openAddress(m_donationUrl1);
}

void AboutDialog::on_btnDonate2_clicked()
{
    openAddress(m_donationUrl2);
}

void AboutDialog::openAddress(const QString& address)
{
    // fromUserInput() adds the scheme a typed address may lack, so a bare host name still opens as
    // a web address.
    if (!address.isEmpty() && m_urlOpener)
        m_urlOpener(QUrl::fromUserInput(address));
}
