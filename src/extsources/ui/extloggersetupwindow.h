#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class CJob;
class PlotWindow;
class ToolHost;

namespace Ui {
class ExtLoggerSetupWindow;
}

// Where the user connects an external sensor: a device, a serial port and a baud rate, and
// Connect opens a plot window for the device's job and starts its source through the external
// source manager. Stays open, so several devices can be connected in turn. GUI thread.
class ExtLoggerSetupWindow : public QWidget
{
    Q_OBJECT
public:
    // The serial ports to offer, in the system's order.
    using PortLister = std::function<QStringList()>;

    static constexpr char kSettingsGroup[] = "external_source";

    // Without a lister the system's serial ports are listed.
    explicit ExtLoggerSetupWindow(ToolHost* host, QWidget* parent = nullptr, PortLister ports = {});
    ~ExtLoggerSetupWindow() override;

    // The plot window of the last Connect, while it exists.
    PlotWindow* lastPlotWindow() const;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();

private:
    void restoreSettings();
    // Made through the host and shown; null, with a status text, when the host makes none.
    PlotWindow* openPlotWindow(const CJob& job);
    void connectSpartan(const CJob& job);
    // What Disconnect stops: a runner by job name, or a device source by its stop slot.
    void rememberRunner(const QString& jobName);
    void rememberSource(QObject* source, std::function<void(QObject*)> stop);
    template<typename Source> void configurePort(Source& source);
    // Parents the source, gives it the chosen port where it reads one, and starts it.
    template<typename Source> void startSource(Source& source, QObject* parent, bool usesPort);

    std::unique_ptr<Ui::ExtLoggerSetupWindow> ui;
    ToolHost* m_host;
    QPointer<QWidget> m_lastPlot;
    QString m_lastRunner;
    QPointer<QObject> m_lastSource;
    std::function<void(QObject*)> m_stopLastSource;
    QString m_spartanIdentity;
};
