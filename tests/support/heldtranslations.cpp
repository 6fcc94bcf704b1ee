/*
 * Installs a translation backend that drops its completion callback, so no request is ever
 * answered.
 */
#include "support/heldtranslations.h"

#include "translation/descriptiontranslator.h"

namespace testsupport {

void holdDescriptionTranslations()
{
    DescriptionTranslator::instance()->setBackend(
        [](const QString&, const DescriptionTranslator::Completion&) {});
}

} // namespace testsupport
