#pragma once

#include <QByteArray>

namespace testsupport {

// "config/modulescan.json" with short limits: a job that should not answer fails at once rather
// than after the defaults.
QByteArray fastScanConfig();

enum class KwpHang { Nowhere, ReadingTheVin, InAFurtherPass };

// A stand-in scenario of an E90 (VIN WBAPM71090A123456) whose broadcast answers two modules,
// 0x12 MSD80 and 0x60 KOMBI90: a thin answer, so a further pass follows. A job that hangs until
// it is broken off is where a test can cancel.
QByteArray kwpVehicleScenario(KwpHang hang);

} // namespace testsupport
