#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

// A decompiled IPO file as editable text with a search and Save; deleted when closed, not
// modal. GUI thread.
class DecompileTextDialog : public QDialog
{
    Q_OBJECT

public:
    // baseName names the proposed file of Save.
    DecompileTextDialog(QWidget* parent, const QString& title, const QString& text,
                        const QString& baseName);

    // From the cursor on, wrapping once; false when the text is nowhere (the field turns red).
    bool search(bool backward);
    // Asks for the file and writes the shown text, edits included.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_baseName;
    QLineEdit* m_searchEdit;
    QPlainTextEdit* m_textEdit;
};
