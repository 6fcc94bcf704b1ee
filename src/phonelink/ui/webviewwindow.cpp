/*
 * Does all its work in the constructor: it looks for the page, asks the base class to open it, and
 * shows one message for each outcome. A missing page ends the work before any browser is asked.
 */
#include "phonelink/ui/webviewwindow.h"

#include <QDebug>

WebViewWindow::WebViewWindow(QWidget* parent)
    : WebViewWindow(WebPages::Setup{}, parent)
{
}

// The parameter is named s so that setup() in the body means the base class's accessor, whose
// folders are resolved; those of s may still be empty.
WebViewWindow::WebViewWindow(const WebPages::Setup& s, QWidget* parent)
    : WebPageWindow(s, parent)
{
    const QString path = findWebPage({ QStringLiteral("webview.html") }, setup().programFolder,
                                     setup().currentFolder);
    if (path.isEmpty()) {
        qWarning() << "WebViewWindow: Could not find webview.html";
        setMessage(tr("<h2>Error</h2><p>Could not find <code>www/webview.html</code></p><p><b>"
                      "Expected locations:</b></p><ul style='text-align: left;'><li>Next to "
                      "executable: www/webview.html</li><li>Source directory: "
                      "src/www/webview.html</li></ul>"));
        return;
    }
    using Outcome = Opening::Outcome;
    const Opening opening = open(
        path, "WebViewWindow: Exception opening browser:", "WebViewWindow: Failed to open browser");
    switch (opening.outcome) {
    case Outcome::Opened:
        setMessage(tr("<h2>Browser Opened</h2><p>Opened <b>webview.html</b> in your default "
                      "browser.</p><p><small>Path: %1</small></p>")
                       .arg(path.toHtmlEscaped()));
        break;
    case Outcome::Refused:
        // A refusal is warned about here because open only logs it; for exceptions open has
        // already written the warning.
        qWarning() << "WebViewWindow: Could not launch browser";
        setMessage(tr("<h2>Error</h2><p>Could not launch system browser.</p>"));
        break;
    case Outcome::Exception:
        setMessage(tr("<h2>Error</h2><p>Exception: %1</p>").arg(opening.exception.toHtmlEscaped()));
        break;
    case Outcome::UnknownException:
        setMessage(tr("<h2>Error</h2><p>Failed to open browser (unknown error).</p>"));
        break;
    }
}
