/*
 * Creates the process-wide object on the first call and never deletes it.
 */
#include "jobs/kovraglobaldata.h"

KovraGlobalData* KovraGlobalData::instance()
{
    static KovraGlobalData* const s_instance = new KovraGlobalData();
    return s_instance;
}
