/*
 * Holds the out-of-line virtual destructor for runners deleted through the base.
 */
#include "modulescan/ediabasjobrunner.h"

EdiabasJobRunner::~EdiabasJobRunner() = default;
