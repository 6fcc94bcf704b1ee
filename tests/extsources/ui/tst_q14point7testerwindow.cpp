/*
 * Runs the 14point7 tester window against a simulated controller and checks the text it shows: one
 * line of hex digits for each answer, the handshake answers first and then the data frame.
 */
#include "extsources/ui/q14point7testerwindow.h"
#include "support/slccontroller.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using testsupport::SlcController;
using testsupport::slcFrame;

class TestQ14Point7TesterWindow : public QObject
{
    Q_OBJECT
private slots:
    void startRunsTheHandshakeAndShowsEachAnswerAsHex();
};

void TestQ14Point7TesterWindow::startRunsTheHandshakeAndShowsEachAnswerAsHex()
{
    SlcController controller;
    const QByteArray frame = slcFrame(10.0f, 100);
    // Answers byte 07 with the frame the first time and with nothing after that, so the expected
    // text stays fixed however long the window keeps asking.
    controller.device().addRule(QByteArray(1, 0x07), QList<QByteArray>{ frame, QByteArray() });
    Q14Point7TesterWindow window;
    auto* port = window.findChild<QLineEdit*>(QStringLiteral("editPortName"));
    // The object names do not tell the buttons apart: pushButton_2 starts and pushButton stops.
    auto* start = window.findChild<QPushButton*>(QStringLiteral("pushButton_2"));
    auto* stop = window.findChild<QPushButton*>(QStringLiteral("pushButton"));
    auto* text = window.findChild<QTextEdit*>(QStringLiteral("textEdit"));
    QVERIFY(port && start && stop && text);
    QCOMPARE(port->text(), QStringLiteral("COM11"));

    port->setText(controller.portName());
    QTest::mouseClick(start, Qt::LeftButton);
    const QString answers = QStringLiteral("ab01\ncd\n") + QString::fromLatin1(frame.toHex());
    QTRY_COMPARE(text->toPlainText(), answers);
    QCOMPARE(text->document()->blockCount(), 3);

    // Stop and Start run the handshake once more.
    QTest::mouseClick(stop, Qt::LeftButton);
    QTest::mouseClick(start, Qt::LeftButton);
    // The old text stays and the new answers follow it. No second frame is expected, since the
    // rule above has used up its only one.
    QTRY_COMPARE(text->toPlainText(), answers + QStringLiteral("\nab01\ncd"));
}

QTEST_MAIN(TestQ14Point7TesterWindow)
#include "tst_q14point7testerwindow.moc"
