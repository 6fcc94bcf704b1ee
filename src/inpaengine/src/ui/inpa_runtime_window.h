#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Inpa {

class InpaInstance;
class InpaWidget;
class InpaWidgetHost;

// Runs an INPA installation's start script in simulator mode and shows its screens, until the
// INPA engine window with real sessions replaces it. Knows nothing of the main window: the
// caller names the installation folder, the ECU folder and the engine configuration file.
class InpaRuntimeWindow : public QWidget
{
    Q_OBJECT

public:
    // The simulator definition an installation may carry beside CFGDAT and SGDAT.
    static constexpr char kSimulatorDefinition[] = "simulator.json";

    explicit InpaRuntimeWindow(QWidget* parent = nullptr);
    ~InpaRuntimeWindow() override;

    // Loads the installation found in folder (or one level below) and starts its start script.
    // On failure nothing runs and error (may be null) says why, naming the folder.
    bool openInstallation(const QString& folder, const QString& ecuFolder,
                          const QString& configFile, QString* error = nullptr);

    const InpaInstance* installation() const { return m_instance.get(); }
    InpaWidget* inpaWidget() const { return m_widget; }
    InpaWidgetHost* host() const { return m_host.get(); }

private:
    InpaWidget* m_widget = nullptr;
    std::unique_ptr<InpaInstance> m_instance;
    // Goes before the widget, its child, so it unbinds the script from a living widget.
    std::unique_ptr<InpaWidgetHost> m_host;
};

} // namespace Inpa
