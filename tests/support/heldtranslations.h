#pragma once

namespace testsupport {

// Gives the process-wide description translation queue a backend that never answers: texts a
// window queues stay pending, and nothing is sent to a translation service.
void holdDescriptionTranslations();

} // namespace testsupport
