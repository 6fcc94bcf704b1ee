# Precompiled headers: one set for the library (its own sources, the program, the benchmarks and
# demogen reuse it) and one for the tests (compiled once by kovr0_testsupport, reused by every
# test). Only third-party headers go in: a project header here would rebuild everything on each
# edit. The lists hold what most translation units of each group include, counted from the
# build's dependency files; re-count when the code has grown.
set(KOVR0_LIBRARY_PCH
    <algorithm> <atomic> <functional> <memory> <optional> <vector>
    <QByteArray> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap>
    <QMetaType> <QMutex> <QMutexLocker> <QObject> <QPointer> <QSet> <QSharedPointer> <QString>
    <QStringList> <QTextStream> <QVariant>
    <log4cplus/logger.h> <log4cplus/loggingmacros.h>)

set(KOVR0_TESTS_PCH
    ${KOVR0_LIBRARY_PCH}
    <QSignalSpy> <QTemporaryDir> <QTest>)

# Qt Test defines each target's own build and source folder. That would make the tests' one set
# unusable in every folder but the one that compiled it, and the paths in the command line keep
# ccache from sharing test objects between build folders. Nothing here uses QFINDTESTDATA, which
# still finds files beside the test source without them.
get_target_property(qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_definitions}")

# kovr0_precompile_headers(<target> LIBRARY|TESTS): <target> compiles the set for the others.
function(kovr0_precompile_headers target set)
    if(KOVR0_PCH)
        target_precompile_headers(${target} PRIVATE ${KOVR0_${set}_PCH})
    endif()
endfunction()

# kovr0_reuse_precompiled_headers(<target> <owner>): <target> uses the set <owner> compiled; both
# must be compiled with the same options and definitions, or GCC ignores the set (an error under
# -Winvalid-pch with KOVR0_WERROR).
function(kovr0_reuse_precompiled_headers target owner)
    if(NOT KOVR0_PCH)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    # The tests and benchmarks include their own moc output, so automoc's collection file is
    # empty: loading the set into it would cost more than a second per target for nothing.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
