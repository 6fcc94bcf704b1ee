#pragma once

#include <QString>
#include <QTest>

// The platform a test program needs, declared in one place. A program that must run without
// OpenGL chooses that before its application object exists; a test that needs OpenGL skips
// with the reason on a platform that has none.
namespace testsupport {

// The offscreen platform without its GLX back end, which the X display of xvfb-run would
// otherwise lend it: no OpenGL context can be made, as on a virtual machine or a remote desktop.
void useOffscreenWithoutOpenGL();

// Why this platform cannot run a test that draws with OpenGL; empty when it can.
QString missingOpenGL();

} // namespace testsupport

#define KOVR0_REQUIRE_OPENGL()                                                                     \
    do {                                                                                           \
        const QString kovr0Missing = testsupport::missingOpenGL();                                 \
        if (!kovr0Missing.isEmpty())                                                               \
            QSKIP(qPrintable(kovr0Missing));                                                       \
    } while (false)
