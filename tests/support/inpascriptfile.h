#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// A system call of the assembler's text form: a frame, the texts as constants, the call.
QString inpaSysCall(const QString& function, const QStringList& texts = {});

// Assembles the text form (statements separated by '|') into an IPO file at path; the path, or
// empty when it could not be written.
QString writeInpaScript(const QString& path, const QString& source);

// Closes the INPA engine's EDIABAS session and forgets the real bindings' state, which is
// process-wide, so the next test starts without it.
void resetInpaRealSession();

} // namespace testsupport
