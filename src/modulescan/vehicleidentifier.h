#pragma once

#include "modulescan/vehicleinfo.h"

#include <QString>

#include <log4cplus/logger.h>

#include <functional>

class EdiabasJobRunner;
struct ModuleScanConfig;
struct JobOutcome;

// Finds out which vehicle is connected before its modules are scanned: VIN, type key or coding
// key, model data, protocol family and, for UDS vehicles, vehicle order and I-level. Runs on the
// scan thread; one identifier serves one scan.
class VehicleIdentifier
{
public:
    // Neither pointer is owned; both must outlive the identifier.
    VehicleIdentifier(EdiabasJobRunner* runner, const ModuleScanConfig* config);

    // Always a new vehicle. What is not found is told in its notes; cancellation seen while
    // the sources are read returns what was found so far.
    VehicleInfo identify();
    // Model data from the type key, else the coding key; true when the database knew one.
    bool decode(VehicleInfo& vehicle);
    // Vehicle order from the gateway, else the CAS, then the I-level; true when an order was
    // read.
    bool readVehicleOrder(VehicleInfo& vehicle);

    EdiabasJobRunner* runner = nullptr;
    const ModuleScanConfig* config = nullptr;
    std::function<void(const QString& text)> onProgress;

private:
    JobOutcome runJob(const QString& sgbd, const QString& job, const QString& args);
    void progress(const QString& text) const;
    // Each is false when it saw the scan cancelled; `hint` takes the family the source that
    // gave the value suggests.
    bool readVin(VehicleInfo& vehicle, VehicleFamily& hint);
    bool readCodingKey(VehicleInfo& vehicle, VehicleFamily& hint);

    log4cplus::Logger m_logger;
};
