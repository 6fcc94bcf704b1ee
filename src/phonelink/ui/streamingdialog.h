#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class StreamingClient;

// The live-streaming dialog: hands records to its streaming client, and only while that client
// is authenticated, so nothing streams to a peer that has not proved who it is. GUI thread.
class StreamingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StreamingDialog(QWidget* parent = nullptr);
    ~StreamingDialog() override;

    // Takes the client; null leaves the dialog without one, which drops everything.
    void setClient(std::unique_ptr<StreamingClient> client);
    StreamingClient* client() const { return m_client.get(); }
    // Records dropped since the dialog was made: no client, or not authenticated.
    qint64 droppedCount() const { return m_dropped; }

public slots:
    void sendData(const QByteArray& bytes);

signals:
    // A peer is ready for data; it needs a meta record before the next values.
    void readyToStream();

private:
    void showState();

    std::unique_ptr<StreamingClient> m_client;
    QLabel* m_state = nullptr;
    qint64 m_dropped = 0;
    bool m_authenticated = false;
};
