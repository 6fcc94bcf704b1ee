#pragma once

#include <QImage>
#include <QOpenGLWindow>
#include <QSignalSpy>

namespace testsupport {

// A GL view that keeps a frame as it drew it, read before the buffers swap: after the swap the
// back buffer's content is undefined, and some drivers read it back black.
template<class View> class DrawnFrameView : public View
{
public:
    using View::View;

    // Asks for a frame and returns it as drawn; null when none came in time.
    QImage drawnFrame()
    {
        m_keepNext = true;
        QSignalSpy swapped(this, &QOpenGLWindow::frameSwapped);
        this->update();
        const bool drawn = swapped.wait(5000);
        m_keepNext = false;
        return drawn ? m_frame : QImage();
    }

protected:
    void paintOverGL() override
    {
        View::paintOverGL();
        if (m_keepNext) {
            m_keepNext = false;
            m_frame = this->grabFramebuffer();
        }
    }

private:
    bool m_keepNext = false;
    QImage m_frame;
};

} // namespace testsupport
