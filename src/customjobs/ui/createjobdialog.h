#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CreateJobDialog;
}

// Names a new custom job: its ECU, virtual name and the comment it is listed under. Checks
// nothing; the caller decides what the texts may be. GUI thread.
class CreateJobDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CreateJobDialog(QWidget* parent = nullptr);
    ~CreateJobDialog() override;

    void setEcu(const QString& ecu);
    QString getEcu() const;
    void setVirtualName(const QString& name);
    QString getVirtualName() const;
    void setComment(const QString& comment);
    QString getComment() const;

private:
    std::unique_ptr<Ui::CreateJobDialog> ui;
};
