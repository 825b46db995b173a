#include "dav/quota.h"

#include <cstring>
#include <string>

#include "dav/properties.h"
#include "host/host_channel.h"
#include "http/connection.h"
#include "http/simple_request.h"
#include "http/url_escape.h"
#include "platform/string_resources.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"
#include "xml/multistatus.h"

namespace vodarezazuv {

namespace {

// The answer names two properties of one folder.
constexpr size_t kAnswerLimit = 64 * 1024;
constexpr uint32_t kAnswerPiece = 4096;

constexpr char kQuotaRequest[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:quota-available-bytes/><d:quota-used-bytes/>"
    "</d:prop></d:propfind>";

// A whole number, blanks around it allowed; kQuotaAbsent for anything else.
int64_t QuotaNumber(const char* text) {
    if (text == nullptr)
        return kQuotaAbsent;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9')
        return kQuotaAbsent;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > (INT64_MAX - 9) / 10)
            return kQuotaAbsent;
        value = value * 10 + (*p - '0');
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (*p != 0)
        return kQuotaAbsent;
    return negative ? -value : value;
}

void ReadQuotaProps(const DavProps& props, FolderQuota& quota) {
    for (const XmlNode* prop = props.otherProps.first; prop != nullptr; prop = prop->nextSibling) {
        if (prop->namespaceUri == nullptr || std::strcmp(prop->namespaceUri, "DAV:") != 0)
            continue;
        if (std::strcmp(prop->name, "quota-available-bytes") == 0)
            quota.available = QuotaNumber(prop->text);
        else if (std::strcmp(prop->name, "quota-used-bytes") == 0)
            quota.used = QuotaNumber(prop->text);
    }
}

}  // namespace

FolderQuota QuotaOfAnswer(const char* body, size_t length) {
    FolderQuota quota;
    if (length > kAnswerLimit)
        return quota;
    MultistatusPtr multistatus = ParseMultistatusText(body, length);
    if (!multistatus)
        return quota;
    // The folder's own response comes first; with Depth 0 it is the only one.
    const DavResponse* response = multistatus->responses.first;
    if (const DavProps* props = FindPropsByStatus(response, 200, 200))
        ReadQuotaProps(*props, quota);
    return quota;
}

FolderQuota DavQueryQuota(Connection& connection, const char16_t* remotePath) {
    LogSeparator();
    LogTwo(u"Quota: ", remotePath);
    RequestTarget url;
    if (!EscapeRemotePath(remotePath, connection.utf8urls, url)) {
        LogLine(u"Invalid Unicode name!");
        return {};
    }
    const HeaderField headers[] = {{u"Depth", u"0"},
                                   {u"Content-Type", u"application/xml; charset=\"utf-8\""}};
    KeptAnswer answer;
    answer.limit = kAnswerLimit;
    int32_t status = RunSimpleRequest(connection,
                                      {u"PROPFIND", headers, OnCertificateRequest::SendAgain,
                                       Redirections::Ignored, kAnswerPiece, kQuotaRequest},
                                      url, &answer);
    if (status != 207 || answer.cut)
        return {};
    return QuotaOfAnswer(answer.bytes.data(), answer.bytes.size());
}

void FormatQuotaValue(int64_t value, char16_t* out, size_t capacity) {
    if (capacity == 0)
        return;
    uint32_t word = value == kQuotaNotComputed ? kStringQuotaNotComputed
                    : value == kQuotaUnknown   ? kStringQuotaUnknown
                    : value == kQuotaUnlimited ? kStringQuotaUnlimited
                                               : 0;
    if (word != 0) {
        LoadStringW(word, out, capacity);
        return;
    }
    if (value < 0) {
        CopyBoundedW(out, u"-", capacity - 1);
        return;
    }
    FormatPropertySize(value, out, capacity);
}

}  // namespace vodarezazuv
