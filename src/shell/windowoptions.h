#pragma once

#include <QSize>
#include <QString>
#include <Qt>

// How a window is to be hosted; its handle keeps a copy.
struct WindowOptions
{
    enum Placement { Dock = 0, Document = 1 };
    enum DockArea { Left = 0, Right = 1, Bottom = 2, LeftBottom = 3 };

    QString id; // tool windows only ("tool.ecujobs"); names the dock in a saved layout
    QString title; // empty: the content widget's window title
    int placement = Document;
    QSize size; // applied only when valid
    bool floatable = true;
    bool closable = true;
    int dockArea = Right;
    bool forceDocked = false;
    bool dockToggle = false;
    Qt::WindowFlags windowFlags;
};
