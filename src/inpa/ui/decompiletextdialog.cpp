/*
 * Shows a text in a window of its own, with a search row above it and Save and Close below. The
 * constructor routes the buttons, the shortcuts and Return in the search field to search(), which
 * moves the editor's cursor, so that the next search goes on from the last hit. save() writes what
 * the editor holds at that moment.
 */
#include "inpa/ui/decompiletextdialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

DecompileTextDialog::DecompileTextDialog(QWidget* parent, const QString& title, const QString& text,
                                         const QString& baseName)
    : QDialog(parent)
    , m_baseName(baseName)
    , m_searchEdit(new QLineEdit(this))
    , m_textEdit(new QPlainTextEdit(this))
{
    // Closing deletes the dialog, so it has to be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(title);
    resize(900, 700);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(tr("Search:"), this));
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setPlaceholderText(tr("Find in text..."));
    searchRow->addWidget(m_searchEdit, 1);
    auto* previous = new QPushButton(tr("Previous"), this);
    previous->setObjectName(QStringLiteral("previousButton"));
    // Push buttons in a dialog are auto-default; without this, Return could press one of them.
    previous->setAutoDefault(false);
    searchRow->addWidget(previous);
    auto* next = new QPushButton(tr("Next"), this);
    next->setObjectName(QStringLiteral("nextButton"));
    next->setAutoDefault(false);
    searchRow->addWidget(next);

    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(10);
    m_textEdit->setFont(fixed);
    m_textEdit->setPlainText(text);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(m_textEdit, 1);
    layout->addWidget(buttons);

    connect(next, &QPushButton::clicked, this, [this] { search(false); });
    connect(previous, &QPushButton::clicked, this, [this] { search(true); });
    // Return in the search field searches; the dialog would hand it to Save.
    m_searchEdit->installEventFilter(this);
    // The shortcuts belong to the dialog and work wherever the focus is inside its window.
    connect(new QShortcut(QKeySequence::FindNext, this), &QShortcut::activated, this,
            [this] { search(false); });
    connect(new QShortcut(QKeySequence::FindPrevious, this), &QShortcut::activated, this,
            [this] { search(true); });
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        m_searchEdit->setFocus(Qt::ShortcutFocusReason);
        m_searchEdit->selectAll();
    });
    // Connected to the button itself; nothing here accepts the dialog, so it stays open after
    // saving.
    connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &DecompileTextDialog::save);
    // Close has the reject role, so a click on it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
}

bool DecompileTextDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            search(false);
            // The key is consumed here and does not travel on to the dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool DecompileTextDialog::search(bool backward)
{
    const QString wanted = m_searchEdit->text();
    // An empty search leaves the cursor and the colour of the field as they are.
    if (wanted.isEmpty())
        return false;
    const QTextDocument::FindFlags flags
        = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // A hit is selected and becomes the new cursor position, so repeated calls step from hit to
    // hit.
    bool found = m_textEdit->find(wanted, flags);
    if (!found) {
        // The second try starts at the opposite end. With "Next" behind the last hit, the first
        // hit in the text is found; if there is none at all, the cursor stays at that end.
        m_textEdit->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
        found = m_textEdit->find(wanted, flags);
    }
    // An empty style sheet restores the normal look after a failed search.
    m_searchEdit->setStyleSheet(found ? QString() : QStringLiteral("background-color: #ffcccc;"));
    return found;
}

void DecompileTextDialog::save()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Decompiled Output"),
                                                      m_baseName + QStringLiteral(".txt"),
                                                      tr("Text Files (*.txt);;All Files (*)"));
    // The user cancelled the file dialog.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If any of the
    // three steps below fails, the later ones are skipped, an existing file keeps its content and
    // the warning appears.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)
        || file.write(m_textEdit->toPlainText().toUtf8()) < 0 || !file.commit()) {
        QMessageBox::warning(this, tr("Save Failed"), tr("Could not write file:\n%1").arg(path));
    }
}
