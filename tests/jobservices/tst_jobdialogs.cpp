/*
 * Exercises an argument dialog, the defaults of a gauge definition and an upload helper, with each
 * test building its own objects. The dialog tests find the widgets by object name, drive them
 * through key presses and button clicks, and then compare the stored argument with the text. The
 * network tests connect a real reply from the helper's own manager to its slots and wait for the
 * resulting signal, talking either to a small local server or to a port where the connection is
 * refused. The last test watches what destroying the helper does to a named logger.
 */
#include "jobservices/debugutils.h"
#include "jobservices/gaugedef.h"
#include "jobservices/ui/jobargumentdialog.h"
#include "support/testnet.h"

#include <QDialogButtonBox>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

class TestJobDialogs : public QObject
{
    Q_OBJECT
private slots:
    void cancelKeepsTheGivenArgument();
    void acceptTakesTextAsTyped_data();
    void acceptTakesTextAsTyped();
    void gaugeDefDefaults();
    void finishedUploadReportsFileAndReply();
    void failedUploadReportsError();
    void replyFinishedWithoutReplyIsHarmless();
    void destroyingDebugUtilsDropsValueAppenders();
};

namespace {

QPlainTextEdit* editorOf(JobArgumentDialog& dialog)
{
    // The lookup goes by type and object name, so renaming the widget makes this null; callers
    // check with QVERIFY before use.
    return dialog.findChild<QPlainTextEdit*>(QStringLiteral("textEdit"));
}

QPushButton* buttonOf(JobArgumentDialog& dialog, QDialogButtonBox::StandardButton which)
{
    // Null comes back both for a missing box and, through button(), for a box that lacks this
    // standard button.
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// keyClicks cannot send a line feed; Return is what the user presses.
void typeInto(QWidget* widget, const QString& text)
{
    // Empty pieces are kept: "first\nsecond\n" splits into "first", "second" and "", which gives
    // two Returns. An empty text is one empty piece and sends no key at all.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClicks(widget, lines.at(i));
    }
}

} // namespace

void TestJobDialogs::cancelKeepsTheGivenArgument()
{
    JobArgumentDialog dialog(nullptr, QStringLiteral("0x12;abc"));
    QPlainTextEdit* editor = editorOf(dialog);
    QVERIFY(editor);
    QCOMPARE(editor->toPlainText(), QStringLiteral("0x12;abc"));
    // The edit gives Cancel something to discard; without it the last comparison would hold even
    // if Cancel stored the text.
    editor->setPlainText(QStringLiteral("changed"));
    QPushButton* cancel = buttonOf(dialog, QDialogButtonBox::Cancel);
    QVERIFY(cancel);
    cancel->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.argument(), QStringLiteral("0x12;abc"));
}

void TestJobDialogs::acceptTakesTextAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("plain") << "1;2;3";
    QTest::newRow("blanks kept") << "  a b  ";
    QTest::newRow("line breaks kept") << "first\nsecond\n";
    // An empty text is a valid answer and must replace "old", not fall back to it.
    QTest::newRow("emptied") << "";
}

void TestJobDialogs::acceptTakesTextAsTyped()
{
    QFETCH(QString, typed);
    JobArgumentDialog dialog(nullptr, QStringLiteral("old"));
    QPlainTextEdit* editor = editorOf(dialog);
    QVERIFY(editor);
    editor->clear();
    typeInto(editor, typed);
    // Typing alone must not change the argument; it is taken over when Ok is clicked.
    QCOMPARE(dialog.argument(), QStringLiteral("old"));
    QPushButton* ok = buttonOf(dialog, QDialogButtonBox::Ok);
    QVERIFY(ok);
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.argument(), typed);
}

void TestJobDialogs::gaugeDefDefaults()
{
    const GaugeDef def;
    QVERIFY(def.title.isEmpty() && def.jobName.isEmpty() && def.resultName.isEmpty());
    QVERIFY(def.label.isEmpty() && def.unit.isEmpty());
    QCOMPARE(def.minValue, 0.0);
    QCOMPARE(def.maxValue, 0.0);
    QCOMPARE(def.decimals, -1);
    QCOMPARE(def.factor, 1.0);
    QCOMPARE(def.majorSteps, 10);
    QCOMPARE(def.minorSteps, 4);
    QCOMPARE(int(def.colors.size()), 5);
    // A default-constructed QColor is invalid, so this shows that no colour is preset.
    for (const QColor& color : def.colors)
        QVERIFY(!color.isValid());

    // Writing to the copy must leave the source untouched, including the elements of the colour
    // container.
    GaugeDef copy = def;
    copy.title = QStringLiteral("RPM");
    copy.colors[0] = Qt::red;
    QVERIFY(def.title.isEmpty());
    QVERIFY(!def.colors[0].isValid());
}

void TestJobDialogs::finishedUploadReportsFileAndReply()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which serverPort() reports below.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray request;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, &request] {
            // The request may arrive in several pieces, so they are collected until both the end
            // of the headers and the body are there.
            request += socket->readAll();
            if (!request.contains("\r\n\r\n") || !request.endsWith("payload"))
                return;
            // Content-Length must match the body: "stored:" is 7 bytes and "1234" is 4, together
            // 11.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
                          "stored:1234");
            socket->disconnectFromHost();
        });
    });

    DebugUtils utils;
    utils.setUploadPath(QStringLiteral("/some/folder/logs_2026.zip"));
    // Busy is set first so that the later check proves the slot cleared it.
    utils.setBusy(true);
    QSignalSpy ready(&utils, &DebugUtils::upReady);
    QNetworkRequest post(
        QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(server.serverPort())));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QNetworkReply* reply = utils.networkManager()->post(post, QByteArray("payload"));
    // The slot works on its sender, so it has to be invoked through the reply's signal. No event
    // loop has run since post(), so the signal cannot have been missed.
    connect(reply, &QNetworkReply::finished, &utils, &DebugUtils::replyFinished);
    QPointer<QNetworkReply> watched(reply);

    QVERIFY(ready.wait(5000));
    // The signal carries the file name without its folder, then the reply body.
    QCOMPARE(ready.first().at(0).toString(), QStringLiteral("logs_2026.zip"));
    QCOMPARE(ready.first().at(1).toString(), QStringLiteral("stored:1234"));
    QVERIFY(!utils.isBusy());
    // The guarded pointer turns null once the reply is destroyed. The macro keeps processing
    // events, so a deferred deletion can take place.
    QTRY_VERIFY(watched.isNull());
}

void TestJobDialogs::failedUploadReportsError()
{
    DebugUtils utils;
    utils.setBusy(true);
    QSignalSpy errors(&utils, &DebugUtils::networkError);
    // The test relies on nothing listening on this port, so that the connection is refused at
    // once.
    const quint16 port = testsupport::freeTcpPort();
    QNetworkReply* reply = utils.networkManager()->get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    connect(reply, &QNetworkReply::errorOccurred, &utils, &DebugUtils::onError);
    QPointer<QNetworkReply> watched(reply);

    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.first().at(0).value<QNetworkReply::NetworkError>(),
             QNetworkReply::ConnectionRefusedError);
    QVERIFY(!utils.isBusy());
    QTRY_VERIFY(watched.isNull());
}

void TestJobDialogs::replyFinishedWithoutReplyIsHarmless()
{
    // Called directly rather than from a reply, the slot used to dereference a null sender.
    DebugUtils utils;
    utils.setBusy(true);
    QSignalSpy ready(&utils, &DebugUtils::upReady);
    utils.replyFinished();
    QVERIFY(!utils.isBusy());
    QCOMPARE(ready.count(), 0);
}

void TestJobDialogs::destroyingDebugUtilsDropsValueAppenders()
{
    // getInstance returns a handle to the one logger of that name, so an appender added here is
    // visible to other code asking for "values".
    log4cplus::Logger values = log4cplus::Logger::getInstance("values");
    values.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
    QCOMPARE(values.getAllAppenders().size(), size_t(1));
    {
        // The inner block ends the object's life before the check that follows.
        DebugUtils utils;
    }
    QVERIFY(values.getAllAppenders().empty());
}

// The dialogs are widgets and need the full application object that this macro sets up.
QTEST_MAIN(TestJobDialogs)
#include "tst_jobdialogs.moc"
