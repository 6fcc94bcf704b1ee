#include "inpa/inparunnerthread.h"
#include "inpa/inpascriptboxcall.h"
#include "inpaengine/src/ui/script_message_box.h"

#include <QApplication>

// The GUI side of a script message box of the INPA runner thread.

static_assert(InpaScriptBoxCall::kClosed == Inpa::kScriptBoxClosed);
static_assert(InpaScriptBoxCall::kStop == Inpa::kScriptBoxStop);

void InpaRunnerThread::showScriptBox(const std::shared_ptr<InpaScriptBoxCall>& call)
{
    if (call->isAnswered())
        return;
    QString title = call->title;
    QString text = call->text;
    if (textTranslator) {
        title = textTranslator(title);
        text = textTranslator(text);
    }
    // This object may be gone once the box returns (its owner closed from inside the box's
    // event loop): only the call is touched after it.
    const std::shared_ptr<InpaScriptBoxCall> kept = call;
    const int result
        = Inpa::execScriptMessageBox(QApplication::activeWindow(), title, text, kept->info, true,
                                     [kept] { return kept->isAnswered(); });
    kept->answer(result);
}
