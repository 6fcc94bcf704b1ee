/*
 * Turns an installation folder into a running start script. Opening is a chain of steps that each
 * can end it: load the installation, find its start script, prepare the host with a simulator
 * definition and a path setup, then let the host open the file. The host binds the script to the
 * one widget this window owns, and that widget's status line also takes the failure messages.
 */
#include "inpaengine/src/ui/inpa_runtime_window.h"

#include "inpaengine/src/base/engine_logger.h"
#include "inpaengine/src/runtime/inpa_instance.h"
#include "inpaengine/src/runtime/inpa_path_config.h"
#include "inpaengine/src/ui/inpa_widget.h"
#include "inpaengine/src/ui/inpa_widget_host.h"

#include "diagnostics/logformat.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace Inpa {

InpaRuntimeWindow::InpaRuntimeWindow(QWidget* parent)
    : QWidget(parent)
    , m_widget(new InpaWidget(this))
    , m_host(std::make_unique<InpaWidgetHost>(m_widget))
{
    setWindowTitle(tr("INPA Runtime"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_widget);
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
InpaRuntimeWindow::~InpaRuntimeWindow() = default;

bool InpaRuntimeWindow::openInstallation(const QString& folder, const QString& ecuFolder,
                                         const QString& configFile, QString* error)
{
    const auto fail = [&](const QString& message) {
        KLOG_WARN(engineLogger(), "INPA runtime: %s", message);
        m_widget->setStatusText(message);
        if (error)
            *error = message;
        return false;
    };
    std::unique_ptr<InpaInstance> instance = InpaInstance::load(folder);
    if (!instance)
        return fail(tr("No INPA installation (CFGDAT and SGDAT) found in %1")
                        .arg(QDir::toNativeSeparators(folder)));
    const QString start = instance->startScriptPath();
    if (start.isEmpty())
        return fail(tr("The INPA installation in %1 has no start script %2")
                        .arg(QDir::toNativeSeparators(instance->root),
                             startScriptName(instance->language)));

    // Whatever the search gives, the host is put in simulator mode; an empty path there means a
    // simulator without a definition.
    const QString definition
        = findEntryCaseInsensitive(instance->root, QLatin1String(kSimulatorDefinition));
    m_host->setSimulatorDefinition(definition);
    const QString root = instance->root;
    // The strings are captured by value, because the host keeps this function and calls it at
    // later script starts too, long after this call has returned.
    m_host->setImportsSetup(
        [root, ecuFolder, configFile](INpaHostImports& imports, const QString& scriptPath) {
            prepareSessionPaths(imports, configFile, scriptPath, ecuFolder, root);
        });
    // Replaces the former installation before the script opens, so installation() already names
    // the new one even when openFile then fails.
    m_instance = std::move(instance);
    QString reason;
    if (!m_host->openFile(start, &reason))
        return fail(reason);
    KLOG_INFO(engineLogger(), "INPA runtime: %s from %s (%s)", QFileInfo(start).fileName(),
              m_instance->root, m_instance->summaryText());
    return true;
}

} // namespace Inpa
