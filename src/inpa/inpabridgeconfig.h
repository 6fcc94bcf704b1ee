#pragma once

#include <QString>
#include <QStringList>

// What the bridge of script jobs publishes; copied into each bridge at a script's start.
struct InpaBridgeConfig
{
    bool enabled = true;
    bool whitelist = false;
    QStringList jobFilter;
    bool includeJobStatus = false;
    QString sourceComment = QStringLiteral("source=INPA");
};

// Reads the "inpa.bridge" settings on the calling thread.
InpaBridgeConfig loadInpaBridgeConfig();
