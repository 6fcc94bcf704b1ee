#include "liveviews/ui/gpuviewcontainer.h"

#include "liveviews/openglprobe.h"
#include "liveviews/qnanowindow.h"

#include <QLabel>
#include <QPainter>
#include <QWindow>

#include <memory>

namespace {

// Stands where the window would: the window stays alive, unshown, for as long as its owner's
// calls may reach it.
class CannotDrawLabel : public QLabel
{
public:
    CannotDrawLabel(QWindow* window, QWidget* parent)
        : QLabel(OpenGLProbe::unavailableText(), parent)
        , m_window(window)
    {
    }

protected:
    // Hosts mark their GL containers opaque; the message paints all of itself either way.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
        QLabel::paintEvent(event);
    }

private:
    std::unique_ptr<QWindow> m_window;
};

void setUp(QLabel* label)
{
    label->setObjectName(QStringLiteral("cannotDrawMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(12);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

} // namespace

QWidget* createGpuViewContainer(QWindow* window, QWidget* parent)
{
    if (OpenGLProbe::available())
        return QWidget::createWindowContainer(window, parent);
    auto* label = new CannotDrawLabel(window, parent);
    setUp(label);
    if (auto* view = qobject_cast<QNanoWindow*>(window))
        view->reportCannotDraw();
    else if (window)
        OpenGLProbe::warnUnavailable(QString::fromLatin1(window->metaObject()->className()));
    return label;
}

QLabel* createCannotDrawLabel(QWidget* parent)
{
    auto* label = new QLabel(OpenGLProbe::unavailableText(), parent);
    setUp(label);
    return label;
}
