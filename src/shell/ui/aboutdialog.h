#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class AboutDialog;
}

// The About box: the program's name and build, the donation area, the manual update check and
// the link to the crash-dump folder. GUI thread.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    // False when no program took the address.
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // The desktop services by default.
    void setUrlOpener(UrlOpener opener);

public slots:
    void on_lblCrashes_linkActivated(const QString& link);
    void onCheckForUpdates();
    void on_btnDonate1_clicked();
    void on_btnDonate2_clicked();

private:
    void showIdentity();
    void showCredit();
    void showCrashLink();
    void showDonations();
    void openAddress(const QString& address);

    std::unique_ptr<Ui::AboutDialog> m_ui;
    QString m_crashFolder;
    QString m_donationUrl1;
    QString m_donationUrl2;
    UrlOpener m_urlOpener;
};
