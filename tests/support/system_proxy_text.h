// What the dialogs call the system's proxy settings: on Linux the proxy environment variables
// that libcurl reads, on Windows Internet Explorer's settings. String literals, so that the
// tests' expected texts can be written around them.
#pragma once

#ifdef _WIN32
#define SYSTEM_PROXY_TEXT "As in Internet Explorer"
#define SYSTEM_PROXY_TEXT_GERMAN "Wie im Internet Explorer"
#define SYSTEM_PROXY_HELP_TEXT \
    "By default, the used WEB proxy is set in Internet Explorer's connection settings."
#else
#define SYSTEM_PROXY_TEXT "The system's proxy settings (http_proxy, https_proxy, no_proxy)"
#define SYSTEM_PROXY_TEXT_GERMAN \
    "Proxyeinstellungen des Systems (http_proxy, https_proxy, no_proxy)"
#define SYSTEM_PROXY_HELP_TEXT                                                                \
    "By default, the proxy is taken from the system's settings: the environment variables "   \
    "http_proxy (for http://), https_proxy (for https://) and no_proxy (the servers reached " \
    "directly)."
#endif
