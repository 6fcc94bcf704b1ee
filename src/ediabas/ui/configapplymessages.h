#pragma once

struct ConfigApplyResult;
class QWidget;

// Shows an apply's messages in order as message boxes; true when the dialog may close.
bool showConfigApplyResult(QWidget* parent, const ConfigApplyResult& result);
