#include "xml/multistatus.h"

#include <cstring>
#include <limits>
#include <new>

#include "util/bounded_text.h"
#include "util/http_date.h"
#include "xml/block_arena.h"
#include "xml/parse_budget.h"
#include "xml/xml_document.h"

namespace vodarezazuv {

namespace {

constexpr char kDav[] = "DAV:";

bool IsDav(const XmlNode* node, const char* localName) {
    return XmlNodeIs(node, localName, kDav);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The code for an allocation of the arena that failed.
int32_t FailureOf(const BlockArena& arena) {
    return arena.overBudget() ? kMultistatusOverBudget : kMultistatusNoMemory;
}

// Replaces *field by a copy of text. What it replaces stays in the arena: the records of a
// listing are kept, and what a later element replaces is too little to give back.
int32_t StoreCopy(const char* text, char** field, BlockArena& arena) {
    char* copy = arena.Copy(text);
    if (copy == nullptr)
        return FailureOf(arena);
    *field = copy;
    return kMultistatusOk;
}

// A new all-zero record linked at the end of list into *out; the result of the allocation.
template <typename Record>
int32_t AppendNew(RecordList<Record>& list, BlockArena& arena, Record** out) {
    *out = NewInArena<Record>(arena);
    if (*out == nullptr)
        return FailureOf(arena);
    Record* record = *out;
    record->prev = list.last;
    if (list.last != nullptr)
        list.last->next = record;
    else
        list.first = record;
    list.last = record;
    return kMultistatusOk;
}

// A decimal number: white space skipped, an optional sign, digits up to the first other
// character; no digits give 0, values beyond the range of Int give its nearest limit.
template <typename Int>
Int ParseDecimal(const char* text) {
    while (IsSpace(*text))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    uint64_t limit = static_cast<uint64_t>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; IsDigit(*text); ++text) {
        unsigned digit = static_cast<unsigned>(*text - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<Int>(magnitude);
    return magnitude == limit ? std::numeric_limits<Int>::min() : -static_cast<Int>(magnitude);
}

bool EqualsNoCase(const char* text, const char* lowerWord) {
    for (; *text != 0 && *lowerWord != 0; ++text, ++lowerWord) {
        char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *lowerWord)
            return false;
    }
    return *text == *lowerWord;
}

// ---- Lock records ----

LockScope ScopeOf(const XmlNode* lockscope) {
    const XmlNode* kind = lockscope->firstChild;
    if (IsDav(kind, "shared"))
        return LockScopeShared;
    return IsDav(kind, "exclusive") ? LockScopeExclusive : LockScopeNone;
}

LockType TypeOf(const XmlNode* locktype) {
    return IsDav(locktype->firstChild, "write") ? LockTypeWrite : LockTypeNone;
}

int32_t ReadLockEntry(const XmlNode* element, LockEntry& entry, BlockArena&) {
    for (const XmlNode* child = element->firstChild; child != nullptr; child = child->nextSibling) {
        if (IsDav(child, "lockscope"))
            entry.scope = ScopeOf(child);
        else if (IsDav(child, "locktype"))
            entry.type = TypeOf(child);
    }
    return kMultistatusOk;
}

// The owner or group of a lock: the text of its first child (an href, say) or, when that has
// none, its own text. The first such element wins.
int32_t ReadLockPrincipal(const XmlNode* element, char** field, BlockArena& arena) {
    if (*field != nullptr)
        return kMultistatusOk;
    const XmlNode* first = element->firstChild;
    const char* text = first != nullptr && first->text != nullptr ? first->text : element->text;
    return text != nullptr ? StoreCopy(text, field, arena) : kMultistatusOk;
}

int32_t ReadActiveLockChild(const XmlNode* child, ActiveLock& lock, BlockArena& arena) {
    if (IsDav(child, "lockscope")) {
        lock.scope = ScopeOf(child);
    } else if (IsDav(child, "locktype")) {
        lock.type = TypeOf(child);
    } else if (IsDav(child, "owner")) {
        return ReadLockPrincipal(child, &lock.owner, arena);
    } else if (IsDav(child, "group")) {
        return ReadLockPrincipal(child, &lock.group, arena);
    } else if (IsDav(child, "depth") && child->text != nullptr) {
        lock.depth = EqualsNoCase(child->text, "infinity") ? kDepthInfinity
                                                           : ParseDecimal<int32_t>(child->text);
    } else if (IsDav(child, "timeout") && child->text != nullptr && lock.timeout == nullptr) {
        return StoreCopy(child->text, &lock.timeout, arena);
    } else if (IsDav(child, "locktoken") && lock.lockToken == nullptr) {
        const XmlNode* href = child->firstChild;
        if (IsDav(href, "href") && href->text != nullptr)
            return StoreCopy(href->text, &lock.lockToken, arena);
    }
    return kMultistatusOk;
}

int32_t ReadActiveLock(const XmlNode* element, ActiveLock& lock, BlockArena& arena) {
    int32_t result = kMultistatusOk;
    for (const XmlNode* child = element->firstChild; child != nullptr && result == kMultistatusOk;
         child = child->nextSibling)
        result = ReadActiveLockChild(child, lock, arena);
    return result;
}

// Reads every `itemName` child of element into a new list that replaces *list.
template <typename Record>
int32_t ReadLockList(const XmlNode* element, const char* itemName, RecordList<Record>** list,
                     int32_t (*read)(const XmlNode*, Record&, BlockArena&), BlockArena& arena) {
    auto* fresh = NewInArena<RecordList<Record>>(arena);
    if (fresh == nullptr)
        return FailureOf(arena);
    *list = fresh;
    int32_t result = kMultistatusOk;
    for (const XmlNode* child = element->firstChild; child != nullptr && result == kMultistatusOk;
         child = child->nextSibling) {
        if (!IsDav(child, itemName))
            continue;
        Record* record = nullptr;
        result = AppendNew(*fresh, arena, &record);
        if (result == kMultistatusOk)
            result = read(child, *record, arena);
    }
    return result;
}

// ---- Properties ----

using PropertyRule = int32_t (*)(const XmlNode* element, DavProps& props, BlockArena& arena);

// creationdate and getlastmodified: the first date that reads as non-zero wins.
template <uint64_t DavProps::*field>
int32_t ReadFirstDate(const XmlNode* element, DavProps& props, BlockArena&) {
    if (element->text != nullptr && props.*field == 0)
        props.*field = ParseHttpDate(element->text);
    return kMultistatusOk;
}

int32_t ReadContentLength(const XmlNode* element, DavProps& props, BlockArena&) {
    if (element->text != nullptr && props.contentLength == 0)
        props.contentLength = ParseDecimal<int64_t>(element->text);
    return kMultistatusOk;
}

// displayname and getcontenttype: the first element with text wins.
template <char* DavProps::*field>
int32_t ReadFirstText(const XmlNode* element, DavProps& props, BlockArena& arena) {
    if (element->text == nullptr || props.*field != nullptr)
        return kMultistatusOk;
    return StoreCopy(element->text, &(props.*field), arena);
}

// Only the first child counts: a resource type of another namespace before collection
// leaves the flag at 0.
int32_t ReadResourceType(const XmlNode* element, DavProps& props, BlockArena&) {
    if (element->firstChild != nullptr && props.isCollection == 0)
        props.isCollection = IsDav(element->firstChild, "collection") ? 1 : 0;
    return kMultistatusOk;
}

// An owner or group property carries its principal as a child (an href); the last wins.
template <char* DavProps::*field>
int32_t ReadLastPrincipal(const XmlNode* element, DavProps& props, BlockArena& arena) {
    const XmlNode* first = element->firstChild;
    if (first == nullptr || first->text == nullptr)
        return kMultistatusOk;
    return StoreCopy(first->text, &(props.*field), arena);
}

int32_t ReadSupportedLock(const XmlNode* element, DavProps& props, BlockArena& arena) {
    return ReadLockList(element, "lockentry", &props.supportedLocks, ReadLockEntry, arena);
}

int32_t ReadLockDiscovery(const XmlNode* element, DavProps& props, BlockArena& arena) {
    return ReadLockList(element, "activelock", &props.activeLocks, ReadActiveLock, arena);
}

struct NamedRule {
    const char* name;
    PropertyRule rule;
};

constexpr NamedRule kPropertyRules[] = {
    {"creationdate", ReadFirstDate<&DavProps::creationDate>},
    {"getlastmodified", ReadFirstDate<&DavProps::lastModified>},
    {"getcontentlength", ReadContentLength},
    {"displayname", ReadFirstText<&DavProps::displayName>},
    {"getcontenttype", ReadFirstText<&DavProps::contentType>},
    {"resourcetype", ReadResourceType},
    {"owner", ReadLastPrincipal<&DavProps::owner>},
    {"group", ReadLastPrincipal<&DavProps::group>},
    {"supportedlock", ReadSupportedLock},
    {"lockdiscovery", ReadLockDiscovery},
};

int32_t KeepOtherProperty(const XmlNode* element, DavProps& props, BlockArena& arena) {
    XmlNode* copy = nullptr;
    int32_t copied = CopyXmlNode(element, &copy, arena);
    if (copied != kXmlOk)
        return copied == kXmlOverBudget ? kMultistatusOverBudget : kMultistatusNoMemory;
    copy->prevSibling = props.otherProps.last;
    if (props.otherProps.last != nullptr)
        props.otherProps.last->nextSibling = copy;
    else
        props.otherProps.first = copy;
    props.otherProps.last = copy;
    return kMultistatusOk;
}

int32_t ReadProperty(const XmlNode* element, DavProps& props, BlockArena& arena) {
    for (const NamedRule& named : kPropertyRules) {
        if (IsDav(element, named.name))
            return named.rule(element, props, arena);
    }
    return KeepOtherProperty(element, props, arena);
}

// A later prop element in the same propstat replaces the earlier record.
int32_t ReadProp(const XmlNode* element, PropStat& propStat, BlockArena& arena) {
    auto* props = NewInArena<DavProps>(arena);
    if (props == nullptr)
        return FailureOf(arena);
    propStat.props = props;
    int32_t result = kMultistatusOk;
    for (const XmlNode* child = element->firstChild; child != nullptr && result == kMultistatusOk;
         child = child->nextSibling)
        result = ReadProperty(child, *props, arena);
    return result;
}

// ---- Responses ----

// "HTTP/1.1 404 Not Found": the three digits after the first blank, and what follows the
// next blank as the reason phrase. A text without three digits there sets nothing, so a
// later status element is still read.
int32_t ReadStatus(const char* text, PropStat& propStat, BlockArena& arena) {
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr || !IsDigit(blank[1]) || !IsDigit(blank[2]) || !IsDigit(blank[3]))
        return kMultistatusOk;
    const char* code = blank + 1;
    propStat.statusCode = 100 * (code[0] - '0') + 10 * (code[1] - '0') + (code[2] - '0');
    const char* reason = std::strchr(code, ' ');
    return reason != nullptr ? StoreCopy(reason + 1, &propStat.reasonPhrase, arena)
                             : kMultistatusOk;
}

int32_t ReadPropStat(const XmlNode* element, PropStat& propStat, BlockArena& arena) {
    int32_t result = kMultistatusOk;
    for (const XmlNode* child = element->firstChild; child != nullptr && result == kMultistatusOk;
         child = child->nextSibling) {
        if (IsDav(child, "status")) {
            if (child->text != nullptr && propStat.statusCode == 0 &&
                propStat.reasonPhrase == nullptr)
                result = ReadStatus(child->text, propStat, arena);
        } else if (IsDav(child, "prop")) {
            result = ReadProp(child, propStat, arena);
        }
    }
    return result;
}

// A status directly inside response (a resource that failed as a whole) is not read: such
// a response has no PropStat.
int32_t ReadResponse(const XmlNode* element, DavResponse& response, BlockArena& arena) {
    int32_t result = kMultistatusOk;
    for (const XmlNode* child = element->firstChild; child != nullptr && result == kMultistatusOk;
         child = child->nextSibling) {
        if (IsDav(child, "href")) {
            if (child->text != nullptr && response.href == nullptr)
                result = StoreCopy(child->text, &response.href, arena);
        } else if (IsDav(child, "propstat")) {
            PropStat* propStat = nullptr;
            result = AppendNew(response.propStats, arena, &propStat);
            if (result == kMultistatusOk)
                result = ReadPropStat(child, *propStat, arena);
        }
    }
    return result;
}

// Reads one child of the document element, while the tree is built. The document element's
// own name is not tested: its response children count whatever it is called.
int32_t ReadDocumentChild(void* user, const XmlNode* child) {
    if (!IsDav(child, "response"))
        return kMultistatusOk;
    auto& multistatus = *static_cast<Multistatus*>(user);
    DavResponse* response = nullptr;
    int32_t result = AppendNew(multistatus.responses, *multistatus.arena, &response);
    return result == kMultistatusOk ? ReadResponse(child, *response, *multistatus.arena) : result;
}

// A Multistatus with its arena, whose blocks are charged to budget; null when memory runs
// out.
Multistatus* NewMultistatus(ParseBudget* budget) {
    MultistatusPtr multistatus(new (std::nothrow) Multistatus{});
    if (multistatus)
        multistatus->arena = new (std::nothrow) BlockArena(budget);
    return multistatus && multistatus->arena != nullptr ? multistatus.release() : nullptr;
}

}  // namespace

// Any allocation that fails makes the whole parse fail: a listing that silently lacks
// entries or properties would be worse than an error.
int32_t ParseMultistatus(Multistatus** out, BodyBuffer* buffer, ParseBudget* budget) {
    if (out == nullptr)
        return kXmlMissingArgument;
    *out = nullptr;
    ParseBudget ownBudget(kRecordBytesPerBodyByte, kRecordBaseBytes, kRecordCeilingBytes);
    ParseBudget* shared = budget != nullptr ? budget : &ownBudget;
    MultistatusPtr multistatus(NewMultistatus(shared));
    if (!multistatus)
        return kMultistatusNoMemory;
    // Each response is read as soon as it is complete and its elements are freed then, so
    // that the tree never holds more than one response.
    XmlChildSink sink{ReadDocumentChild, multistatus.get()};
    XmlDocument* built = nullptr;
    int32_t result = BuildXmlDocument(&built, buffer, &sink, shared);
    if (result != kXmlOk)
        return result;
    FreeXmlDocument(built);
    multistatus->arena->SetBudget(nullptr);  // the budget ends with the parse
    *out = multistatus.release();
    return kMultistatusOk;
}

MultistatusPtr ParseMultistatusText(const char* body, size_t length) {
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return nullptr;
    BodyBuffer* raw = nullptr;
    if (CreateBodyBuffer(&raw) != kBodyOk)
        return nullptr;
    BodyBufferPtr buffer(raw);
    if (length != 0 && buffer->Append(buffer.get(), body, static_cast<int32_t>(length)) != kBodyOk)
        return nullptr;
    Multistatus* parsed = nullptr;
    if (ParseMultistatus(&parsed, buffer.get()) != kMultistatusOk)
        return nullptr;
    return MultistatusPtr(parsed);
}

struct MultistatusStream::State {
    explicit State(ParseBudget* given)
        : ownBudget(kRecordBytesPerBodyByte, kRecordBaseBytes, kRecordCeilingBytes),
          shared(given != nullptr ? given : &ownBudget),
          multistatus(NewMultistatus(shared)),
          sink{ReadDocumentChild, multistatus.get()},
          tree(&sink, shared) {}

    ParseBudget ownBudget;
    ParseBudget* shared;
    MultistatusPtr multistatus;
    XmlChildSink sink;
    XmlTreeStream tree;
};

MultistatusStream::MultistatusStream(ParseBudget* budget)
    : state_(new (std::nothrow) State(budget)) {}

MultistatusStream::~MultistatusStream() {
    delete state_;
}

int32_t MultistatusStream::Feed(BodyBuffer* window) {
    if (state_ == nullptr || !state_->multistatus)
        return kMultistatusNoMemory;
    return state_->tree.Feed(window);
}

int32_t MultistatusStream::Finish(BodyBuffer* window, Multistatus** out) {
    if (out == nullptr)
        return kXmlMissingArgument;
    *out = nullptr;
    if (state_ == nullptr || !state_->multistatus)
        return kMultistatusNoMemory;
    XmlDocument* built = nullptr;
    int32_t result = state_->tree.Finish(window, &built);
    if (result != kXmlOk)
        return result;
    FreeXmlDocument(built);
    state_->multistatus->arena->SetBudget(nullptr);  // the budget ends with the stream
    *out = state_->multistatus.release();
    return kMultistatusOk;
}

void FreeMultistatus(Multistatus** holder) {
    if (holder == nullptr || *holder == nullptr)
        return;
    // Every record lives in the arena.
    delete (*holder)->arena;
    delete *holder;
    *holder = nullptr;
}

DavProps* FindPropsByStatus(const DavResponse* response, int32_t low, int32_t high) {
    if (response == nullptr)
        return nullptr;
    for (const PropStat* propStat = response->propStats.first; propStat != nullptr;
         propStat = propStat->next) {
        if (propStat->statusCode >= low && propStat->statusCode <= high)
            return propStat->props;
    }
    return nullptr;
}

ActiveLock* FindActiveLock(const DavProps* props, LockScope scope, LockType type) {
    if (props == nullptr || props->activeLocks == nullptr)
        return nullptr;
    for (ActiveLock* lock = props->activeLocks->first; lock != nullptr; lock = lock->next) {
        if (lock->scope == scope && lock->type == type)
            return lock;
    }
    return nullptr;
}

}  // namespace vodarezazuv
