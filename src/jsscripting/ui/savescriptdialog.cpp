/*
 * Builds the form for saving a script and, on OK, checks the fields, asks about a replacement and
 * writes the script. The constructor fills the fields from the request, and everything typed is
 * read back only when OK is pressed. Each failed check returns before the base class accept, so
 * the form stays open with the input intact. The target ECU is worked out once per OK and used for
 * the existence check, the save and the text, which keeps the three in agreement.
 */
#include "jsscripting/ui/savescriptdialog.h"

#include "jsscripting/scriptlibrary.h"
#include "jsscripting/scriptnames.h"
#include "jsscripting/scriptsourcetext.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

SaveScriptDialog::SaveScriptDialog(const QString& scriptsRoot, const SaveScriptRequest& request,
                                   QWidget* parent)
    : QDialog(parent)
    , m_scriptsRoot(scriptsRoot)
    , m_request(request)
{
    setWindowTitle(tr("Save as script"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    m_name = new QLineEdit(request.name);
    m_name->setObjectName(QStringLiteral("edtName"));
    form->addRow(tr("Name:"), m_name);

    m_thisEcu = new QRadioButton(tr("This ECU only:"));
    m_thisEcu->setObjectName(QStringLiteral("radThisEcu"));
    m_ecu = new QLineEdit;
    m_ecu->setObjectName(QStringLiteral("edtEcu"));
    m_ecu->setMaximumWidth(160);
    auto* ecuRow = new QHBoxLayout;
    ecuRow->addWidget(m_thisEcu);
    ecuRow->addWidget(m_ecu);
    ecuRow->addStretch();
    form->addRow(tr("Available for:"), ecuRow);
    m_allEcus = new QRadioButton(tr("All ECUs"));
    m_allEcus->setObjectName(QStringLiteral("radAllEcus"));
    form->addRow(QString(), m_allEcus);
    auto* target = new QButtonGroup(this);
    target->addButton(m_thisEcu);
    target->addButton(m_allEcus);

    m_description = new QLineEdit(request.description);
    m_description->setObjectName(QStringLiteral("edtDescription"));
    form->addRow(tr("Description:"), m_description);

    // The arguments field exists only for a job; otherwise m_arguments stays null, and scriptText
    // reads it only behind the same isJob test.
    if (request.isJob) {
        auto* job = new QLabel(request.jobName);
        job->setObjectName(QStringLiteral("lblJob"));
        job->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(tr("Job:"), job);
        m_arguments = new QLineEdit(request.jobArguments);
        m_arguments->setObjectName(QStringLiteral("edtArguments"));
        form->addRow(tr("Arguments:"), m_arguments);
    }
    layout->addLayout(form);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("lblError"));
    m_error->setStyleSheet(QStringLiteral("color: #c62828;"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveScriptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SaveScriptDialog::reject);
    layout->addWidget(buttons);

    // An ECU name that normalises to empty preselects "All ECUs". The enabled state of the field
    // is set by hand here because the toggled signal is connected only afterwards and so does not
    // report this first choice.
    const QString ecu = normalizeEcuName(request.ecu);
    m_ecu->setText(ecu);
    m_thisEcu->setChecked(!ecu.isEmpty());
    m_allEcus->setChecked(ecu.isEmpty());
    m_ecu->setEnabled(!ecu.isEmpty());
    connect(m_thisEcu, &QRadioButton::toggled, m_ecu, &QLineEdit::setEnabled);

    m_name->setFocus();
    m_name->selectAll();
}

SaveScriptDialog::~SaveScriptDialog() = default;

QString SaveScriptDialog::targetEcu() const
{
    return m_allEcus->isChecked() ? QString() : normalizeEcuName(m_ecu->text());
}

void SaveScriptDialog::accept()
{
    const QString name = m_name->text().trimmed();
    // The test is on the sanitised name, so a text of which sanitising leaves nothing is refused
    // too, while the trimmed text is what goes on to the library.
    if (sanitizeScriptName(name).isEmpty()) {
        showError(tr("The script needs a name."));
        return;
    }
    const QString target = targetEcu();
    // An empty target stands for all ECUs, so without this check a blank or refused ECU name would
    // store the script for every ECU instead of one.
    if (m_thisEcu->isChecked() && target.isEmpty()) {
        showError(tr("Enter the ECU name, or choose \"All ECUs\"."));
        return;
    }
    if (scriptExists(m_scriptsRoot, target, name)) {
        const auto answer
            = QMessageBox::question(this, tr("Save as script"),
                                    tr("A script named '%1' already exists. Replace it?").arg(name),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        // Anything but Yes goes back to the open form, where another name can be entered.
        if (answer != QMessageBox::Yes)
            return;
    }
    QString id;
    QString error;
    if (!saveScript(m_scriptsRoot, target, name, scriptText(target), &id, &error, true)) {
        showError(error);
        return;
    }
    // Set before the base class accept, which emits the accepted signal: a slot connected to it
    // can already read the id.
    m_savedScriptId = id;
    QDialog::accept();
}

void SaveScriptDialog::showError(const QString& text)
{
    m_error->setText(text);
    m_error->show();
}

// A job becomes a new program made from the fields; with "All ECUs" the target is empty and the
// call names the global ECU. Other sources keep their text apart from the description line, and a
// blank description leaves even that unchanged.
QString SaveScriptDialog::scriptText(const QString& target) const
{
    if (m_request.isJob)
        return buildJobScriptSource(
            { m_description->text(), target, m_request.jobName, m_arguments->text() });
    return withDescriptionLine(m_request.source, m_description->text());
}
