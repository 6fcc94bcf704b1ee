#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The description of one job of an ECU description file, as its info block lists it.
struct PrgJobInfo
{
    // One argument or result: name, type text and comment (lines joined by LF).
    struct Item
    {
        QString name;
        QString type;
        QString comment;

        friend bool operator==(const Item&, const Item&) = default;
    };

    QString name;
    QStringList comments;
    QList<Item> arguments;
    QList<Item> results;

    friend bool operator==(const PrgJobInfo&, const PrgJobInfo&) = default;
};
