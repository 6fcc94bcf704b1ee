#include "inpa/ui/decompiletextdialog.h"
#include "support/modalanswerer.h"
#include "support/testfiles.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

const QString kText = QStringLiteral("alpha one\nbeta two\ngamma three\n");

// Answers the save dialog with the path and notes what it proposed.
ModalAnswerer::Handler saveAnswer(const QString& path, QStringList* seen)
{
    // The path is copied into the handler, but seen is a bare pointer, so the list has to outlive
    // the answerer. An answered file dialog adds two entries: its title, then the path it
    // proposed.
    return [path, seen](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        *seen << dialog->windowTitle() << dialog->selectedFiles().value(0);
        // This line edit is a child of Qt's own file dialog; a native one has no such widget to
        // fill in.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    };
}

} // namespace

// The text window of a decompile view: its search and its Save, through its own buttons.
class TestDecompileTextDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void searchWrapsOnceAndMarksWhatIsMissing_data();
    void searchWrapsOnceAndMarksWhatIsMissing();
    void saveWritesTheEditedText();
    void unwritableTargetIsReported();

private:
    QPointer<DecompileTextDialog> m_dialog;
    // This and m_text belong to the dialog, so they are valid from init() until cleanup().
    QLineEdit* m_search = nullptr;
    QPlainTextEdit* m_text = nullptr;
};

void TestDecompileTextDialog::init()
{
    m_dialog = new DecompileTextDialog(nullptr, QStringLiteral("HC2_01 \u2014 Opcode view"), kText,
                                       QStringLiteral("HC2_01"));
    m_dialog->show();
    m_search = m_dialog->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    m_text = m_dialog->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
    QVERIFY(m_search && m_text);
}

void TestDecompileTextDialog::cleanup()
{
    if (m_dialog)
        m_dialog->close();
    // The deletion runs from the event loop, so the guarded pointer is polled until it turns null.
    QTRY_VERIFY(!m_dialog); // deleted when closed
}

void TestDecompileTextDialog::searchWrapsOnceAndMarksWhatIsMissing_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("foundAt"); // -1: not found
    QTest::addColumn<int>("cursorAfter"); // where a search that found nothing leaves it
    const int end = int(kText.size());
    // kText has 31 characters and its lines start at 0, 10 and 19. A forward search from 31 must
    // therefore wrap to reach "alpha", and "two" is expected at 10 + 5 = 15.
    QTest::newRow("next wraps to the top") << end << "alpha" << QByteArray("nextButton") << 0 << -1;
    QTest::newRow("previous wraps to the end")
        << 0 << "gamma" << QByteArray("previousButton") << 19 << -1;
    QTest::newRow("return searches forward") << 0 << "two" << QByteArray() << 15 << -1;
    // Position 12 lies inside "beta". After a failed search the cursor is expected at 0 going
    // forward and at 31 going back, not where it started.
    QTest::newRow("next finds nothing") << 12 << "delta" << QByteArray("nextButton") << -1 << 0;
    QTest::newRow("previous finds nothing")
        << 12 << "delta" << QByteArray("previousButton") << -1 << end;
}

void TestDecompileTextDialog::searchWrapsOnceAndMarksWhatIsMissing()
{
    QFETCH(int, from);
    QFETCH(QString, wanted);
    QFETCH(QByteArray, button);
    QFETCH(int, foundAt);
    QFETCH(int, cursorAfter);
    QTextCursor cursor = m_text->textCursor();
    cursor.setPosition(from);
    m_text->setTextCursor(cursor);
    m_search->setText(wanted);
    // A row without a button name searches by pressing Return in the search field.
    if (button.isEmpty())
        QTest::keyClick(m_search, Qt::Key_Return);
    else
        m_dialog->findChild<QPushButton*>(QLatin1String(button))->click();

    if (foundAt >= 0) {
        QCOMPARE(m_text->textCursor().selectedText(), wanted);
        QCOMPARE(m_text->textCursor().selectionStart(), foundAt);
        QCOMPARE(m_search->styleSheet(), QString());
    } else {
        QVERIFY(!m_text->textCursor().hasSelection());
        QCOMPARE(m_search->styleSheet(), QStringLiteral("background-color: #ffcccc;"));
        QCOMPARE(m_text->textCursor().position(), cursorAfter);
    }

    // The next search that finds something clears the mark.
    m_search->setText(QStringLiteral("beta"));
    m_dialog->findChild<QPushButton*>(QStringLiteral("nextButton"))->click();
    QCOMPARE(m_text->textCursor().selectedText(), QStringLiteral("beta"));
    QCOMPARE(m_search->styleSheet(), QString());
}

void TestDecompileTextDialog::saveWritesTheEditedText()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // The extra line is not in the text the dialog was built with, so the saved bytes show that
    // Save takes the editor's current content.
    m_text->setPlainText(kText + QStringLiteral("my note\n"));
    QStringList seen;
    ModalAnswerer answerer(saveAnswer(path, &seen));
    m_dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    QCOMPARE(seen.value(0), QStringLiteral("Save Decompiled Output"));
    // The proposed name is the last constructor argument from init() with ".txt" added.
    QVERIFY2(seen.value(1).endsWith(QStringLiteral("/HC2_01.txt")), qPrintable(seen.value(1)));
    QCOMPARE(testsupport::readBytes(path), (kText + QStringLiteral("my note\n")).toUtf8());
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
}

void TestDecompileTextDialog::unwritableTargetIsReported()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    QVERIFY(testsupport::writeBytes(file, "x"));
    // A file stands where the folder should be.
    const QString path = file + QStringLiteral("/out.txt");
    QStringList seen;
    ModalAnswerer answerer(saveAnswer(path, &seen));
    // Opening a path below a regular file fails whatever rights the user has, so the error branch
    // is reached on any account.
    m_dialog->save();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Save Failed"));
    QCOMPARE(answerer.boxes().first().text, QStringLiteral("Could not write file:\n") + path);
    QCOMPARE(testsupport::readBytes(file), QByteArray("x"));
}

QTEST_MAIN(TestDecompileTextDialog)
#include "tst_decompiletextdialog.moc"
