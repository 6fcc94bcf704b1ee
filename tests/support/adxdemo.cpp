/*
 * Reads the demo engine's definition file from the source tree named by the environment variable
 * KOVR0_SOURCE_DIR.
 */
#include "support/adxdemo.h"

#include "support/testfiles.h"

#include <QDir>

namespace testsupport::adxdemo {

QByteArray definition()
{
    return readBytes(QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR"))
                         .filePath(QStringLiteral("tests/data/adx/demo_engine.adx")));
}

} // namespace testsupport::adxdemo
