#pragma once

#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/screen_model.h"

#include <QString>

// The screen model of a script run on the INPA runner thread, as the GUI sees it: however many
// changes one turn of the runner's event loop makes, they leave as one frame. Lives on the
// runner thread.
class InpaUIProxy : public Inpa::UIProvider
{
    Q_OBJECT

public:
    explicit InpaUIProxy(QObject* parent = nullptr);

public slots:
    void flushFrame();

signals:
    void frameReady(QString asciiFrame);
    void frameSnapshot(Inpa::InpaFrame frame);

private:
    void scheduleFlush();

    bool flushPending = false;
};
