#pragma once

#include "phonelink/ui/webpagewindow.h"

// Opens the live table page "webview.html" in the user's browser and says what it did. GUI
// thread.
class WebViewWindow : public WebPageWindow
{
    Q_OBJECT
public:
    explicit WebViewWindow(QWidget* parent = nullptr);
    explicit WebViewWindow(const WebPages::Setup& setup, QWidget* parent = nullptr);
};
