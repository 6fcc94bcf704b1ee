/*
 * Stores the runner pointer as given, null included; nothing here deletes it.
 */
#include "support/testtoolhost.h"

namespace testsupport {

TestToolHost::TestToolHost(QRunnerThread* runner)
    : m_runner(runner)
{
}

} // namespace testsupport
