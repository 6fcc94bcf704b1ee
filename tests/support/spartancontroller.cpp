/*
 * Scripts a fake serial device with command and reply rules and reads back what it was sent. The
 * rules are all added in answerRaw, keyed by the command plus the line end given at construction,
 * and commands() splits the received bytes by that line end.
 */
#include "support/spartancontroller.h"

namespace testsupport {

SpartanController::SpartanController(const QByteArray& lineEnd)
    : m_lineEnd(lineEnd)
{
}

void SpartanController::answerRaw(const QByteArray& command, const QList<QByteArray>& replies)
{
    m_device.addRule(command + m_lineEnd, replies);
}

void SpartanController::answer(const QByteArray& command, const QList<QByteArray>& replies)
{
    QList<QByteArray> lines;
    for (const QByteArray& reply : replies)
        lines << reply + "\r\n";
    answerRaw(command, lines);
}

void SpartanController::identifyAs(const QByteArray& firmware, const QByteArray& type,
                                   const QByteArray& multiplier)
{
    answer("GETFW", { firmware });
    answer("GETHW", { "SP3-HW2" });
    answer("GETTYPE", { type });
    answer("GETAFRM", { multiplier });
}

QList<QByteArray> SpartanController::commands() const
{
    QList<QByteArray> all = m_device.received().split(m_lineEnd.back());
    all.removeLast(); // what follows the last line end
    for (QByteArray& command : all) {
        // With CR LF as the line end, the split at LF leaves a CR behind each command; a one-byte
        // line end leaves nothing to chop.
        if (m_lineEnd.size() > 1 && command.endsWith(m_lineEnd.front()))
            command.chop(1);
    }
    return all;
}

} // namespace testsupport
