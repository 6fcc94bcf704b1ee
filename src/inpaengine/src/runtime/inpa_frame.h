#pragma once

#include "inpaengine/src/runtime/screen_records.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Inpa {

// A value copy of what renderers need from a screen model. Its lists share the model's data
// until either side writes, so a frame may be handed to another thread as soon as it is made.
// A default frame has no cell rows at all; consumers accept it.
struct InpaFrame
{
    QString title;
    QString menuTitle;
    QList<MenuItem> menuItems;
    int scrollOffset = 0;
    int visibleLines = 0;
    int lineCount = 0;
    CellGrid cells;
    QList<TextItem> textItems;
    QList<AnalogItem> analogItems;
    QList<OutputItem> digitalItems;
    QList<HexLine> hexLines;
    QList<UserBox> userBoxes; // in ascending box number
    bool viewMode = false;
    QString viewTitle;
    QStringList viewLines;
    int viewScroll = 0;
    bool selectionActive = false;
    bool cyclicHalted = false;
    QString haltReason;

    friend bool operator==(const InpaFrame&, const InpaFrame&) = default;
};

// Registers the frame under the name "Inpa::InpaFrame" for queued signals. Idempotent; every
// host that sends frames across threads calls it before connecting.
void registerFrameMetaType();

} // namespace Inpa

Q_DECLARE_METATYPE(Inpa::InpaFrame)
