// Credentials a server (401) or a proxy (407) refused: the user's new ones, asked with the
// host's user-name and password questions, and, once they were taken, kept where the user
// keeps that password.
#pragma once

#include "settings/connection_settings.h"

namespace vodarezazuv {

// Whose credentials an answer refused: the server's (401) or the proxy's (407).
enum class CredentialsFor { Server, Proxy };

// Asks the user for a user name (filled with the current one) and then a password (empty)
// of the server or of the proxy, and puts them into record. The server's are the host's
// user-name and server-password questions, the proxy's its proxy-user and proxy-password
// questions. False when the user cancelled either question or nobody can be asked; the
// record is then as it was.
[[nodiscard]] bool AskRefusedCredentials(ConnectionSettings& record, CredentialsFor who);

// Keeps credentials the user entered and the server or proxy then took, where the user
// keeps that password: the host's store when the section says "!", the file (scrambled)
// when it holds the password there, nowhere when it holds none (the password is then asked
// for on connecting, and the entered one lives with the open connection only). A kept
// password takes its user name along. The quick connection has no section: nothing is
// written for it.
void KeepAcceptedCredentials(const ConnectionSettings& record, const char16_t* name,
                             const char16_t* path, CredentialsFor who);

}  // namespace vodarezazuv
