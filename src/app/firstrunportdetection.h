#pragma once

#include <QString>

#include <functional>

class AppSettings;

// Settles the interface cable's COM port once per start: adopts the port the loaded EDIABAS
// library is configured with, else scans the ports once in the life of the INI file and writes
// a clear find into the INI and into the library's configuration file that lacks it.
// GUI thread, during start-up; logs to "portpicker".
class FirstRunPortDetection
{
public:
    // Returns the one clear OBD adapter's port name, or empty. Blocks for one scan.
    using PortEnumerator = std::function<QString()>;

    explicit FirstRunPortDetection(AppSettings& settings, PortEnumerator autoDetect = {});

    void run();

    // "COM3" becomes "Com3" as obd.ini writes it; other names stay.
    static QString obdIniPortForm(const QString& port);

private:
    QString configuredPort() const;
    QString portFromEdiabasConfig() const;
    void adopt(const QString& port);
    void scanOnce();

    AppSettings& m_settings;
    PortEnumerator m_autoDetect;
};
