#include "shell/ui/mdiarea.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"

#include <QDir>
#include <QFile>

namespace {
constexpr char kLoggerName[] = "windowhost";
// Read by companion tools that need the program's working folder.
constexpr char kWorkingDirectoryFile[] = "data2.txt";
constexpr char kLogoJpg[] = "logo.jpg";
constexpr char kLogoPng[] = "logo.png";
} // namespace

MdiArea::MdiArea(QWidget* parent)
    : QMdiArea(parent)
{
    writeWorkingDirectoryFile();
    // Without scroll bars the area's minimum size takes in every sub-window's minimum, so a
    // tiled large window would widen the main window past the screen.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    const QDir current = QDir::current();
    if (!m_logo.load(current.filePath(QString::fromLatin1(kLogoJpg))))
        m_logo.load(current.filePath(QString::fromLatin1(kLogoPng)));

    m_resizeTimer.setSingleShot(true);
    connect(&m_resizeTimer, &QTimer::timeout, this, &MdiArea::resizeDone);

    if (!m_logo.isNull())
        setBackground(QBrush(m_logo));
}

void MdiArea::writeWorkingDirectoryFile()
{
    // Truncated, so a shorter path than last run's leaves no tail of the old one.
    QFile file(QDir::current().filePath(QString::fromLatin1(kWorkingDirectoryFile)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KLOG_WARN(fileLogger<kLoggerName>(), "MdiArea: cannot write %S: %S", file.fileName(),
                  file.errorString());
        return;
    }
    const QByteArray path = QDir::currentPath().toUtf8();
    if (file.write(path) != path.size()) {
        KLOG_WARN(fileLogger<kLoggerName>(), "MdiArea: cannot write %S: %S", file.fileName(),
                  file.errorString());
    }
}

void MdiArea::resizeEvent(QResizeEvent* event)
{
    QMdiArea::resizeEvent(event);
    m_resizeTimer.start(kResizeSettleMs);
}

void MdiArea::resizeDone()
{
    if (!m_logo.isNull() && width() > 0)
        setBackground(QBrush(m_logo.scaledToWidth(width(), Qt::SmoothTransformation)));
    viewport()->update();
}
