#include "inpa/inpauiproxy.h"

#include "inpaengine/src/runtime/screen_text.h"

InpaUIProxy::InpaUIProxy(QObject* parent)
    : Inpa::UIProvider(parent)
{
    // Queued, so that a burst of changes inside one block of the script ends in one frame.
    for (const auto changed :
         { &UIProvider::needsRepaint, &UIProvider::menuChanged, &UIProvider::screenChanged })
        connect(this, changed, this, &InpaUIProxy::scheduleFlush, Qt::QueuedConnection);
}

void InpaUIProxy::scheduleFlush()
{
    if (flushPending)
        return;
    flushPending = true;
    QMetaObject::invokeMethod(this, &InpaUIProxy::flushFrame, Qt::QueuedConnection);
}

void InpaUIProxy::flushFrame()
{
    flushPending = false;
    const Inpa::InpaFrame frame = snapshot();
    emit frameSnapshot(frame);
    const QString text = Inpa::renderScreenText(frame);
    if (!text.isEmpty())
        emit frameReady(text);
}
