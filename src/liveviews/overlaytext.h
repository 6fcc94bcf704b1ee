#pragma once

#include <QColor>
#include <QStringList>

class QNanoFont;
class QNanoPainter;

// Text blocks over a GPU plot (debug read-outs): lines right-aligned at rightX, the last one
// ending at bottomY, lineHeight apart. Each line is drawn once blurred and then sharp, which
// keeps it readable over lines and grid. Inside a painter frame, GUI thread.
namespace OverlayText {
inline constexpr float kGlowBlur = 3.0f;

void draw(QNanoPainter* painter, const QNanoFont& font, const QStringList& lines, float rightX,
          float bottomY, float lineHeight, const QColor& color = Qt::white);
} // namespace OverlayText
