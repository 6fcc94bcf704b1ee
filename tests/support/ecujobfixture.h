#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class EcuJobListWindow;
class ToolHost;

namespace testsupport {

// A small ECU folder with its list files, written below the current directory: "ecu/" with
// motor.prg (description "Motor DME", jobs STATUS_LESEN with one argument and IDENT without,
// table SG_FUNKTIONEN) and GETRIEBE.prg (description equal to its name), "jobs/eculist.txt",
// "jobs/serialjobs/X_SERIAL.biv" (one telegram job), "config/customjobs.xml" (custom jobs A then
// B of MOTOR) and "data/scanned_vehicles.json" (one car). Tests re-resolve the ECU folder after.
namespace ecujobfixture {

inline constexpr char kVin[] = "WBA12345678901234";
// 130 characters with an "&" at position 118, so an escaped cut at 120 would split "&amp;".
QString longComment();

bool writeAll(QString* error);
bool writePrgFiles(QString* error);
QByteArray scanFile(const QString& vin, bool withGetriebe);
// The window shown, exposed and with its ECU list read; null when that does not happen in 5 s.
std::unique_ptr<EcuJobListWindow> openWindow(ToolHost* host = nullptr);

} // namespace ecujobfixture
} // namespace testsupport
