#pragma once

#include <QBrush>

// A fill or stroke style other than a plain colour: the gradients. Coordinates are the painter's
// logical ones.
class QNanoBrush
{
public:
    virtual ~QNanoBrush() = default;
    virtual QBrush toQBrush() const = 0;
};
