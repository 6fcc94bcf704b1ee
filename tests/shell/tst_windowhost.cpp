/*
 * Tests what a WindowHost and its WindowHandles promise, using FakeWindowHost in place of the real
 * MDI and docking hosts. Each test opens plain widgets, then follows the handle through lookup,
 * renaming, resizing or closing, and checks the host's window list and signals against it.
 */
#include "shell/ui/windowhandle.h"
#include "support/fakewindowhost.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestWindowHost : public QObject
{
    Q_OBJECT
private slots:
    void emptyTitleTakesContentTitle();
    void forWidgetWalksUpToTheHostedWindow();
    void closingFrameSignalsOnceAndDropsHandle();
    void ensureSizeNeverShrinks();
};

void TestWindowHost::emptyTitleTakesContentTitle()
{
    testsupport::FakeWindowHost host;
    // Null content gives no handle and leaves no entry in the window list.
    QCOMPARE(host.openWindow(nullptr, WindowOptions()), nullptr);
    QVERIFY(host.windows().isEmpty());

    QSignalSpy opened(&host, &WindowHost::windowOpened);
    auto* content = new QLabel;
    content->setWindowTitle(QStringLiteral("Job list"));
    WindowHandle* handle = host.openWindow(content, WindowOptions());
    QVERIFY(handle);
    QCOMPARE(opened.count(), 1);
    // The options came without a title, so the content's window title was copied into them as well
    // as onto the frame.
    QCOMPARE(handle->options().title, QStringLiteral("Job list"));
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("Job list"));
    QCOMPARE(handle->content(), content);
    QCOMPARE(handle->host(), &host);
    QCOMPARE(host.findHandle(handle->frame()), handle);
    // The lookup goes by frame only. To get from the content or a widget inside it to the handle,
    // use WindowHandle::forWidget().
    QCOMPARE(host.findHandle(content), nullptr);
    QCOMPARE(handle->subWindow(), nullptr);

    handle->setTitle(QStringLiteral("STATUS_LESEN (Boost)"));
    QCOMPARE(handle->options().title, QStringLiteral("STATUS_LESEN (Boost)"));
    QCOMPARE(handle->frame()->windowTitle(), QStringLiteral("STATUS_LESEN (Boost)"));
}

void TestWindowHost::forWidgetWalksUpToTheHostedWindow()
{
    testsupport::FakeWindowHost host;
    auto* content = new QWidget;
    auto* inner = new QWidget(content);
    auto* nested = new QLabel(inner);
    WindowHandle* handle = host.openWindow(content, WindowOptions());
    QCOMPARE(WindowHandle::forWidget(nested), handle);
    QCOMPARE(WindowHandle::forWidget(content), handle);

    QWidget outside;
    QLabel child(&outside);
    // The search ends with null at a top-level widget that no host has opened.
    QCOMPARE(WindowHandle::forWidget(&child), nullptr);
    QCOMPARE(WindowHandle::forWidget(nullptr), nullptr);
}

void TestWindowHost::closingFrameSignalsOnceAndDropsHandle()
{
    testsupport::FakeWindowHost host;
    // Closing destroys both frame and handle, so the test holds them through QPointers, which turn
    // null instead of dangling.
    QPointer<WindowHandle> handle = host.openWindow(new QLabel, WindowOptions());
    QPointer<QWidget> frame = handle->frame();
    host.openWindow(new QLabel, WindowOptions());
    QCOMPARE(host.windows().size(), 2);

    QSignalSpy closedByHost(&host, &WindowHost::windowClosed);
    QSignalSpy closed(handle.data(), &WindowHandle::closed);
    handle->close();
    // Waits with the event loop running, as the frame need not be gone when close() returns.
    QTRY_VERIFY(frame.isNull());
    QCOMPARE(closedByHost.count(), 1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(host.windows().size(), 1);
    QVERIFY(!host.windows().contains(handle.data()));

    // Operations on a closed window do nothing.
    if (handle)
        handle->activate();
    QVERIFY(host.activated().isEmpty());
    // The handle may live a little longer than its frame, hence the null check before activate()
    // and the separate wait here.
    QTRY_VERIFY(handle.isNull());

    host.closeAllWindows();
    QTRY_VERIFY(host.windows().isEmpty());
    // One signal from the first close and one for the window that was left.
    QCOMPARE(closedByHost.count(), 2);
}

void TestWindowHost::ensureSizeNeverShrinks()
{
    testsupport::FakeWindowHost host;
    WindowOptions options;
    options.size = QSize(400, 300);
    WindowHandle* handle = host.openWindow(new QLabel, options);
    QCOMPARE(handle->frame()->size(), QSize(400, 300));
    handle->ensureSize(QSize(200, 500));
    // Each side is compared by itself: the width stays at 400 because 200 is less, and the height
    // grows from 300 to 500.
    QCOMPARE(handle->frame()->size(), QSize(400, 500));
    handle->ensureSize(QSize(100, 100));
    QCOMPARE(handle->frame()->size(), QSize(400, 500));
}

QTEST_MAIN(TestWindowHost)
#include "tst_windowhost.moc"
