#pragma once

#include "phonelink/ui/webpagewindow.h"

// Opens the bar-graph page and the SVG bar chart in the user's browser and lists what it opened.
// GUI thread.
class BarGraphWindow : public WebPageWindow
{
    Q_OBJECT
public:
    explicit BarGraphWindow(QWidget* parent = nullptr);
    explicit BarGraphWindow(const WebPages::Setup& setup, QWidget* parent = nullptr);
};
