#pragma once

#include "phonelink/ui/webpages.h"

#include <QWidget>

#include <log4cplus/logger.h>

class QLabel;

// The framed text of a browser-view window: what it opened in the browser, or why nothing. The
// windows do their work once, when they are made. GUI thread.
class WebPageWindow : public QWidget
{
    Q_OBJECT
public:
    QString message() const;

protected:
    struct Opening
    {
        enum class Outcome { Opened, Refused, Exception, UnknownException };
        Outcome outcome = Outcome::Refused;
        QString exception; // the exception's message
    };

    WebPageWindow(const WebPages::Setup& setup, QWidget* parent);

    void setMessage(const QString& html);
    // Opens the page with the server's port and secret in its fragment. An exception of the
    // launcher never leaves: it is written to the warning output after exceptionText (a
    // standard one, with its message) or as failureText.
    Opening open(const QString& path, const char* exceptionText, const char* failureText);
    const WebPages::Setup& setup() const { return m_setup; }

private:
    WebPages::Setup m_setup;
    QLabel* m_label;
    log4cplus::Logger m_logger;
};
