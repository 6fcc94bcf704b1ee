/*
 * Diverts Qt's messages into a list. Qt takes a plain function as handler, so the static handle()
 * finds its object through s_capture. Writers and readers share one mutex, and readers get copies.
 */
#include "support/qtmessagecapture.h"

#include <QMutexLocker>

namespace testsupport {

namespace {

QtMessageCapture* s_capture = nullptr;

} // namespace

QtMessageCapture::QtMessageCapture()
{
    // Set before the handler is installed, so the first message already finds its object.
    s_capture = this;
    m_previous = qInstallMessageHandler(&QtMessageCapture::handle);
}

QtMessageCapture::~QtMessageCapture()
{
    // The previous handler returns first, so new messages go there before s_capture is cleared.
    qInstallMessageHandler(m_previous);
    s_capture = nullptr;
}

void QtMessageCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (!s_capture)
        return;
    const QMutexLocker lock(&s_capture->m_mutex);
    s_capture->m_messages.append({ type, text });
}

QStringList QtMessageCapture::messages() const
{
    const QMutexLocker lock(&m_mutex);
    QStringList texts;
    for (const auto& [type, text] : m_messages)
        texts << text;
    return texts;
}

QStringList QtMessageCapture::messages(QtMsgType wanted) const
{
    const QMutexLocker lock(&m_mutex);
    QStringList texts;
    for (const auto& [type, text] : m_messages) {
        if (type == wanted)
            texts << text;
    }
    return texts;
}

} // namespace testsupport
