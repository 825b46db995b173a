// Proxy definitions as the connection dialog offers them: the proxy list, the deletion of
// the last definition, and the proxy dialog in which one definition is edited. All of them
// work on the settings file of the dialog context (CurrentDialog()).
//
// Definitions are numbered from 1 without gaps (only the last one can be deleted): 1 is the
// section "proxy" and always exists, N >= 2 the section "proxyN", existing while it has a
// "proxytype".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dialog.h"

namespace vodarezazuv {

// Fills the connection dialog's proxy list: "No proxy (direct connection)", then "N: " and
// the description of every definition, then "Add new proxy..."; selects entry index when
// there is one (so entry N is definition N, and the last entry's index is the number a new
// definition gets), else nothing.
void FillProxyList(DialogWindow& dialog, int32_t index);

// Deletes definition number unless a connection other than ownName uses it, the check and
// the removal under the settings file's writers' lock. False when refused (number below 2,
// or in use: the users' names are appended to buffer, comma separated, within limit
// characters); else true: deleted, or a write that failed has said why.
[[nodiscard]] bool DeleteLastProxy(int32_t number, const char16_t* ownName, char16_t* buffer,
                                   size_t limit);

// The proxy dialog for definition number (1 or more), over the current dialog. kDialogOk
// when it wrote the definition, else kDialogCancel (or kDialogUnavailable).
int32_t RunProxyDialog(int32_t number);

}  // namespace vodarezazuv
