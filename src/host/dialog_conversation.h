// A dialog presented through the host's request callback, so that it works in any host,
// graphical or terminal: a short conversation of questions, each answer applied to the
// dialog as the user's action on its control, so that the dialog's own rules decide what
// follows (what is enabled, what a preset fills in, which nested dialog opens).
//
// First come the fields a user always sets (for the connection dialog the preset, the
// server, the user name and the password), each question offering the field's current
// text. Then one question lists every setting the user can reach, numbered, with its value
// ("on"/"off" for check boxes, the chosen entry of a list, "(set)" for a password); the user
// answers with the numbers to change (a check box turns over, a field or list is asked for,
// a button such as "Delete last proxy" is pressed; a number followed by "?" shows the
// setting's help) and the list comes again, until the answer is OK or Cancel. Help
// buttons, OK and Cancel are no settings, nor is anything hidden or disabled.
//
// A preset's server "https://server/remote.php/dav/files/USER/" is a pattern: a host typed
// in its place fills in "server", the user name fills in a path segment "USER".
//
// A cancelled text question cancels the dialog. A dialog without anything to change (the
// properties) is one message of its labelled lines. Titles and labels are those of the
// dialog's resource in the process language.
#pragma once

#include <cstdint>

#include "platform/dialog.h"

namespace vodarezazuv {

// Runs dialog resourceId with procedure as such a conversation; its result, or
// kDialogUnavailable when the resource is unknown or the host has no request callback.
int32_t RunDialogConversation(int32_t resourceId, DialogProcedure procedure, void* param);

}  // namespace vodarezazuv
