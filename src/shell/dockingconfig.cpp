/*
 * Holds the one shared docking configuration and switches groups of flag bits.
 */
#include "shell/dockingconfig.h"

DockingConfig& DockingConfig::instance()
{
    static DockingConfig s_config;
    return s_config;
}

void DockingConfig::setFlag(quint32 bits, bool on)
{
    if (on)
        m_flags |= bits;
    else
        m_flags &= ~bits;
}
