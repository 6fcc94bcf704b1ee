/*
 * Puts a filter line, a save button and a status line around the job-text table. The table view
 * loads, filters and saves; this form passes the commands on and rebuilds its status from the
 * view's counters. It does so after construction, filtering and saving, and whenever the view
 * signals a change of its edit marks.
 */
#include "translation/ui/translationviewrform.h"

#include "translation/ui/translationtableview.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TranslationViewrForm::TranslationViewrForm(QWidget* parent)
    : QWidget(parent)
{
    // Widgets need their names before connectSlotsByName runs. The view has already loaded its
    // file inside buildForm, before its signal is connected, so the first status has to be
    // requested by hand.
    buildForm();
    QMetaObject::connectSlotsByName(this);
    connect(m_view, &TranslationTableView::dirtyStateChanged, this,
            &TranslationViewrForm::onDirtyStateChanged);
    updateStatus();
}

void TranslationViewrForm::buildForm()
{
    setObjectName(QStringLiteral("TranslationViewrForm"));
    setWindowTitle(tr("Translation Viewer"));
    resize(461, 367);

    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    auto* caption = new QLabel(tr("Filter"), this);
    m_filter = new QLineEdit(this);
    // The names "lineEdit", "pushButton" and "btnSave" are part of the slot names and must change
    // together with them.
    m_filter->setObjectName(QStringLiteral("lineEdit"));
    m_apply = new QPushButton(tr("Apply"), this);
    m_apply->setObjectName(QStringLiteral("pushButton"));
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(QStringLiteral("btnSave"));
    row->addWidget(caption);
    row->addWidget(m_filter);
    row->addWidget(m_apply);
    row->addWidget(m_save);
    column->addLayout(row);

    m_view = new TranslationTableView(this);
    m_view->setObjectName(QStringLiteral("tableView"));
    column->addWidget(m_view);
    m_status = new QLabel(tr("Loading..."), this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    column->addWidget(m_status);
}

void TranslationViewrForm::on_lineEdit_textChanged(const QString& arg1)
{
    // Filtering waits for Apply or Return: a half-typed pattern would filter on every key.
    Q_UNUSED(arg1);
}

void TranslationViewrForm::on_pushButton_clicked()
{
    applyFilter();
}

void TranslationViewrForm::on_lineEdit_returnPressed()
{
    applyFilter();
}

void TranslationViewrForm::applyFilter()
{
    m_view->setFilter(m_filter->text());
    // Filtering changes the visible count but sends no dirtyStateChanged, so the status is updated
    // here.
    updateStatus();
}

void TranslationViewrForm::on_btnSave_clicked()
{
    // With no edits the file is not rewritten. When save fails on writing, the view has already
    // shown its warning, so no second box follows.
    if (m_view->modifiedRowCount() == 0 || !m_view->save())
        return;
    updateStatus();
    QMessageBox::information(this, tr("Save"),
                             tr("Translations saved successfully.\nUse Translation Manager to "
                                "regenerate .po / .qm files."));
}

void TranslationViewrForm::onDirtyStateChanged()
{
    updateStatus();
}

void TranslationViewrForm::updateStatus()
{
    const int modified = m_view->modifiedRowCount();
    // Set before the early return below, so the button is also right when no file is loaded.
    m_save->setEnabled(modified > 0);
    if (m_view->filePath().isEmpty() || m_view->loadedRowCount() == 0) {
        m_status->setText(tr("No translation file loaded."));
        return;
    }
    const QFileInfo file(m_view->filePath());
    QString text = tr("File: %1  |  Folder: %2  |  Total rows: %3  |  Visible: %4")
                       .arg(file.fileName(), file.absolutePath())
                       .arg(m_view->loadedRowCount())
                       .arg(m_view->visibleRowCount());
    if (modified > 0)
        text += tr("  |  Modified: %1").arg(modified);
    m_status->setText(text);
}
