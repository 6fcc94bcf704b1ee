#pragma once

#include <QString>

// The upload key of a settings group ("logUpload", "crashUpload") from the credential store;
// a value still kept in kovra.ini is read and moved into the keychain when one answers. Empty
// when none is set or the store fails (which the store logs without the value).
QString uploadKey(const char* group);
