#pragma once

#include <QByteArray>
#include <QObject>

#include <utility>

// The reply telegram of one serial job as the data tables read it: index 0 is the first byte
// after the echo, the last byte is the checksum. Built on the runner's stack per decode and used on
// the job thread only.
class EcuDataResponse : public QObject
{
    Q_OBJECT
public:
    explicit EcuDataResponse(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    void setData(QByteArray data) { m_data = std::move(data); }
    QByteArray data() const { return m_data; }

private:
    QByteArray m_data;
};
