// The Basic credentials a server has taken on a connect, sent with every later request of
// that connect at once. WinINet answers a challenge only where it can send again: a body
// streamed through HttpSendRequestExW that went out cannot be (Wine does not even try), and
// Wine never sends the credentials of an earlier request of the connect by itself. So an
// upload after the connection's first authenticated request would fail with 401.
//
// The line is the one WinINet itself sent after the server's challenge and that the server
// did not refuse: nothing goes before a server asked, and nothing goes over another connect.
// A 401 to the line (a changed password) forgets it again.
#pragma once

#include <windows.h>
// After <windows.h>, which it needs.
#include <wininet.h>

namespace vodarezazuv {

// A new connect of session holds nothing yet (the value of a closed one can come again).
void ForgetAcceptedBasic(HINTERNET connect, HINTERNET session);

// A request opened on connect.
void NoteRequestOpened(HINTERNET request, HINTERNET connect);

// Before a request is sent, also once more on the same handle: notes what its last exchange
// told of Basic credentials, then adds the line its connect's server took.
void AddAcceptedBasic(HINTERNET request);

// Before a handle closes: a request's last exchange is noted; a connect or a session takes
// what it held along.
void NoteClosingHandle(HINTERNET handle);

}  // namespace vodarezazuv
