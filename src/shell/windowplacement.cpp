#include "shell/windowplacement.h"

namespace WindowPlacement {

QRect firstStartFrame(const QRect& available)
{
    if (!available.isValid())
        return {};
    const int width = available.width() * kFirstStartPercent / 100;
    const int height = available.height() * kFirstStartPercent / 100;
    // Margins rather than QRect::center, which rounds towards zero left of the primary screen.
    return QRect(available.x() + (available.width() - width) / 2,
                 available.y() + (available.height() - height) / 2, width, height);
}

} // namespace WindowPlacement
