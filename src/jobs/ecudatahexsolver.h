#pragma once

#include <QObject>

// Reserved for decoding logged ECU answers; known to the meta-object system, no operations yet.
// Lives on the thread that makes it.
class EcuDataHexSolver : public QObject
{
    Q_OBJECT
public:
    explicit EcuDataHexSolver(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
