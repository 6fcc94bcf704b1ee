/*
 * Gives derived windows a styled label and one guarded way to open a page. The constructor
 * resolves the setup, a derived class calls open with a path, and open reduces the launcher's
 * answer or exception to an Opening, which the derived class turns into text through setMessage.
 */
#include "phonelink/ui/webpagewindow.h"

#include "diagnostics/logformat.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

// The setup is resolved before a derived constructor's body runs, so setup() already gives usable
// folders there.
WebPageWindow::WebPageWindow(const WebPages::Setup& setup, QWidget* parent)
    : QWidget(parent)
    , m_setup(setup.resolved())
    , m_label(new QLabel(this))
    , m_logger(log4cplus::Logger::getInstance("webviews"))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    // Text is always read as HTML, so whoever calls setMessage must escape paths and exception
    // texts first.
    m_label->setTextFormat(Qt::RichText);
    m_label->setStyleSheet(QStringLiteral("QLabel {   background-color: #2a2a2a;   color: "
                                          "#e0e0e0;   padding: 20px;   border-radius: 8px;   "
                                          "font-size: 12pt; }"));
    layout->addWidget(m_label);
    setMinimumSize(400, 200);
    resize(500, 300);
}

QString WebPageWindow::message() const
{
    return m_label->text();
}

void WebPageWindow::setMessage(const QString& html)
{
    m_label->setText(html);
}

WebPageWindow::Opening WebPageWindow::open(const QString& path, const char* exceptionText,
                                           const char* failureText)
{
    using Outcome = Opening::Outcome;
    // The fragment carries the pairing secret: only the path is logged.
    const QString fragment = WebPages::fragment(m_setup.port, m_setup.secret);
    try {
        if (openInBrowser(path, fragment, m_setup.launcher)) {
            KLOG_INFO(m_logger, "opened %S in the browser", path);
            return { Outcome::Opened, {} };
        }
        KLOG_WARN(m_logger, "no browser took %S", path);
        return { Outcome::Refused, {} };
    } catch (const std::exception& e) {
        qWarning() << exceptionText << e.what();
        // The message is copied into the result, since e does not outlive the handler.
        return { Outcome::Exception, QString::fromLocal8Bit(e.what()) };
    } catch (...) {
        // Something thrown that is not a std::exception has no message to read, hence the fixed
        // text and a separate outcome.
        qWarning() << failureText;
        return { Outcome::UnknownException, {} };
    }
}
