#include "xml/xml_document.h"

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "xml/block_arena.h"
#include "xml/markup_scan.h"

namespace vodarezazuv {

namespace {

// expat reports an element as its namespace URI, this separator and its local name.
constexpr char kNamespaceSeparator = '/';
constexpr int32_t kChunkSize = 128;

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// What the handlers work on. The handlers have no result: the first allocation that fails
// is kept in `failure`, and every later event is ignored, so the tree is never left half
// linked and an end tag never climbs above the root.
struct TreeBuilder {
    XmlDocument* document;
    int32_t failure;
    size_t budget;  // bytes the tree may still allocate
    const XmlChildSink* sink;
    ParseBudget* held;  // what the tree holds now, with what the sink keeps; may be null
    // With a sink the elements below the document element live in the arena; without one
    // every node is allocated of its own, for a tree the caller keeps. The arena's blocks
    // are charged to held when they are made and stay charged: they are kept for the next
    // child.
    BlockArena* arena = nullptr;
    BlockArena::Mark childStart;  // where the child of the document element being read began
};

// Unlinks the last child of the document element, which lives in the arena, and takes the
// arena back to where that child began.
void DropArenaChild(TreeBuilder* builder, XmlNode* parent) {
    XmlNode* child = parent->lastChild;
    parent->lastChild = child->prevSibling;
    if (child->prevSibling != nullptr)
        child->prevSibling->nextSibling = nullptr;
    else
        parent->firstChild = nullptr;
    builder->arena->Rewind(builder->childStart);
}

// Whether node would be a child of the document element: those go to the sink.
bool IsDocumentChild(const XmlDocument* document, const XmlNode* parent) {
    return parent != document->root && parent->parent == document->root;
}

// Takes bytes from the budget; once they do not fit, the build fails as out of memory.
// heldBytes is what the allocation holds from the allocator, for the parse's own budget.
bool Charge(TreeBuilder* builder, size_t bytes, size_t heldBytes) {
    if (bytes > builder->budget) {
        builder->failure = kXmlNoMemory;
        return false;
    }
    if (builder->held != nullptr && !builder->held->Charge(heldBytes)) {
        builder->failure = kXmlOverBudget;
        return false;
    }
    builder->budget -= bytes;
    return true;
}

// bytes of the arena; null, with the failure set, when the budget or the memory runs out.
void* ArenaAllocate(TreeBuilder* builder, size_t bytes) {
    void* at = builder->arena->Allocate(bytes);
    if (at == nullptr)
        builder->failure = builder->arena->overBudget() ? kXmlOverBudget : kXmlNoMemory;
    return at;
}

// What a new element holds: the node, its local name and its namespace URI.
size_t ElementCost(const char* expanded) {
    const char* separator = std::strrchr(expanded, kNamespaceSeparator);
    size_t length = std::strlen(expanded);
    if (separator == nullptr)
        return AllocationCost(sizeof(XmlNode)) + AllocationCost(length + 1);
    size_t uri = static_cast<size_t>(separator - expanded);
    return AllocationCost(sizeof(XmlNode)) + AllocationCost(length - uri) + AllocationCost(uri + 1);
}

// A copy of the first `length` bytes of text; null when memory is short.
char* CopyPrefix(const char* text, size_t length) {
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// Splits at the last separator, so a namespace URI that itself ends in "/" keeps it.
int32_t NodeOfExpandedName(const char* expanded, XmlNode** out) {
    const char* separator = std::strrchr(expanded, kNamespaceSeparator);
    const char* localName = separator != nullptr ? separator + 1 : expanded;
    int32_t result = CreateXmlNode(out, localName, nullptr, nullptr);
    if (result != kXmlOk || separator == nullptr)
        return result;
    (*out)->namespaceUri = CopyPrefix(expanded, static_cast<size_t>(separator - expanded));
    if ((*out)->namespaceUri == nullptr) {
        FreeXmlNode(out);
        return kXmlNoMemory;
    }
    return kXmlOk;
}

// A node of the arena with its local name and namespace URI in the same block; null, with
// the failure set, when there is no room.
XmlNode* ArenaNodeOfExpandedName(TreeBuilder* builder, const char* expanded) {
    const char* separator = std::strrchr(expanded, kNamespaceSeparator);
    const char* localName = separator != nullptr ? separator + 1 : expanded;
    size_t nameLength = std::strlen(localName);
    size_t uriLength = separator != nullptr ? static_cast<size_t>(separator - expanded) : 0;
    size_t bytes = sizeof(XmlNode) + nameLength + 1 + (separator != nullptr ? uriLength + 1 : 0);
    auto* block = static_cast<char*>(ArenaAllocate(builder, bytes));
    if (block == nullptr)
        return nullptr;
    auto* node = new (block) XmlNode{};
    node->name = block + sizeof(XmlNode);
    std::memcpy(node->name, localName, nameLength + 1);
    if (separator != nullptr) {
        node->namespaceUri = node->name + nameLength + 1;
        std::memcpy(node->namespaceUri, expanded, uriLength);
        node->namespaceUri[uriLength] = 0;
    }
    return node;
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char**) {
    auto* builder = static_cast<TreeBuilder*>(userData);
    if (builder->failure != kXmlOk)
        return;
    XmlDocument* document = builder->document;
    XmlNode* node = nullptr;
    // Below the document element, with a sink: the arena.
    if (builder->arena != nullptr && document->current != document->root) {
        if (IsDocumentChild(document, document->current))
            builder->childStart = builder->arena->Position();
        if (!Charge(builder, sizeof(XmlNode) + std::strlen(name) + 2, 0))
            return;
        node = ArenaNodeOfExpandedName(builder, name);
        if (node == nullptr)
            return;
    } else {
        // The node, its local name and its namespace URI, each with a NUL.
        if (!Charge(builder, sizeof(XmlNode) + std::strlen(name) + 2, ElementCost(name)))
            return;
        builder->failure = NodeOfExpandedName(name, &node);
        if (builder->failure != kXmlOk)
            return;
    }
    AppendXmlChild(document->current, node);
    document->current = node;
}

void XMLCALL OnEndElement(void* userData, const XML_Char*) {
    auto* builder = static_cast<TreeBuilder*>(userData);
    XmlDocument* document = builder->document;
    if (builder->failure != kXmlOk || document->current == document->root)
        return;
    XmlNode* element = document->current;
    XmlNode* parent = element->parent;
    document->current = parent;
    if (builder->sink != nullptr && IsDocumentChild(document, parent)) {
        builder->failure = builder->sink->onChild(builder->sink->user, element);
        // With a sink the children of the document element live in the arena.
        if (builder->failure == kXmlOk)
            DropArenaChild(builder, parent);
    }
}

// Text of an arena node: a grown block is a new one of the arena, the old one stays there
// until the arena is taken back.
void AppendArenaText(TreeBuilder* builder, XmlNode* node, const char* run, size_t length,
                     size_t capacity) {
    if (capacity > node->textCapacity) {
        if (!Charge(builder, capacity - node->textCapacity, 0))
            return;
        auto* grown = static_cast<char*>(ArenaAllocate(builder, capacity));
        if (grown == nullptr)
            return;
        if (node->textLength > 0)
            std::memcpy(grown, node->text, node->textLength);
        node->text = grown;
        node->textCapacity = capacity;
    }
    std::memcpy(node->text + node->textLength, run, length);
    node->textLength += length;
    node->text[node->textLength] = 0;
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* run, int length) {
    auto* builder = static_cast<TreeBuilder*>(userData);
    if (builder->failure != kXmlOk || length <= 0)
        return;
    XmlNode* node = builder->document->current;
    size_t capacity = XmlTextCapacityFor(node, static_cast<size_t>(length));
    if (capacity == SIZE_MAX) {
        builder->failure = kXmlNoMemory;
        return;
    }
    XmlDocument* document = builder->document;
    if (builder->arena != nullptr && node != document->root && node->parent != document->root) {
        AppendArenaText(builder, node, run, static_cast<size_t>(length), capacity);
        return;
    }
    // A grown block replaces the old one.
    size_t grown = capacity == node->textCapacity ? 0
                   : node->textCapacity == 0
                       ? AllocationCost(capacity)
                       : AllocationCost(capacity) - AllocationCost(node->textCapacity);
    if (Charge(builder, capacity - node->textCapacity, grown))
        builder->failure = AppendXmlText(node, run, static_cast<size_t>(length));
}

// Receives the declaration, comments, processing instructions and the document type, which
// are not kept. Registered as the expanding default handler, so that references to internal
// entities still arrive as character data.
void XMLCALL OnOtherMarkup(void*, const XML_Char*, int) {}

int32_t ParseStatus(const TreeBuilder& builder, XML_Status status) {
    if (builder.failure != kXmlOk)
        return builder.failure;
    return status == XML_STATUS_OK ? kXmlOk : kXmlNotWellFormed;
}

XmlDocument* NewDocument() {
    auto* document = new (std::nothrow) XmlDocument{};
    if (document == nullptr)
        return nullptr;
    document->root = new (std::nothrow) XmlNode{};
    if (document->root == nullptr) {
        delete document;
        return nullptr;
    }
    document->current = document->root;
    return document;
}

}  // namespace

struct XmlTreeStream::State {
    BlockArena arena;  // before the document: its nodes must stay while the document goes
    XmlDocumentPtr document;
    ParserPtr parser;
    TreeBuilder builder{nullptr, kXmlOk, kTreeBaseBytes, nullptr, nullptr, nullptr, {}};
    MarkupScan scan{kMarkupTokenLimit};
    int32_t result = kXmlOk;
    bool started = false;
    bool parsed = false;       // a chunk went to the parser
    bool budgetKnown = false;  // the whole body's length set the tree's budget at the start

    ~State() { DetachArenaNodes(); }

    // The arena's nodes below the document element are not the tree's to free: they go with
    // the arena. A tree given up half built, or handed out, keeps only its own nodes.
    void DetachArenaNodes() {
        if (builder.arena == nullptr || !document)
            return;
        for (XmlNode* top = document->root->firstChild; top != nullptr; top = top->nextSibling) {
            top->firstChild = nullptr;
            top->lastChild = nullptr;
        }
        document->current = document->root;
    }

    // One chunk: checked for overlong markup, counted for the budgets, parsed.
    int32_t Parse(const char* chunk, int32_t count, bool isFinal) {
        if (count > 0) {
            // Refused as soon as it shows: expat's time on such a body would grow with the
            // square of its longest token.
            if (!scan.Take(reinterpret_cast<const unsigned char*>(chunk),
                           static_cast<size_t>(count)))
                return kXmlNotWellFormed;
            if (!budgetKnown)
                builder.budget += kTreeBytesPerBodyByte * static_cast<size_t>(count);
            if (builder.held != nullptr)
                builder.held->Feed(static_cast<size_t>(count));
            parsed = true;
        }
        return ParseStatus(builder, XML_Parse(parser.get(), chunk, count, isFinal ? 1 : 0));
    }
};

XmlTreeStream::XmlTreeStream(const XmlChildSink* sink, ParseBudget* held)
    : state_(new (std::nothrow) State) {
    if (state_ != nullptr) {
        state_->builder.sink = sink;
        state_->builder.held = held;
        if (sink != nullptr) {
            state_->arena.SetBudget(held);
            state_->builder.arena = &state_->arena;
        }
    }
}

XmlTreeStream::~XmlTreeStream() {
    delete state_;
}

int32_t XmlTreeStream::Start() {
    if (state_ == nullptr)
        return kXmlNoMemory;
    if (state_->started)
        return state_->result;
    state_->started = true;
    if (!state_->scan.made())
        return state_->result = kXmlNoMemory;
    state_->document.reset(NewDocument());
    if (!state_->document)
        return state_->result = kXmlNoMemory;
    state_->parser.reset(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
    if (!state_->parser)
        return state_->result = kXmlNotWellFormed;
    state_->builder.document = state_->document.get();
    XML_SetUserData(state_->parser.get(), &state_->builder);
    XML_SetElementHandler(state_->parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(state_->parser.get(), OnCharacterData);
    XML_SetDefaultHandlerExpand(state_->parser.get(), OnOtherMarkup);
    return kXmlOk;
}

int32_t XmlTreeStream::Feed(BodyBuffer* window) {
    if (window == nullptr)
        return kXmlMissingArgument;
    if (Start() != kXmlOk)
        return state_ != nullptr ? state_->result : kXmlNoMemory;
    int32_t size = 0;
    window->Size(window, &size);
    // Each whole chunk is parsed where it lies in the window.
    while (state_->result == kXmlOk && size - window->readPos >= kChunkSize) {
        const char* chunk = reinterpret_cast<const char*>(window->data) + window->readPos;
        window->readPos += kChunkSize;
        state_->result = state_->Parse(chunk, kChunkSize, false);
    }
    DiscardReadBytes(window);
    return state_->result;
}

// A chunk shorter than 128 bytes is the last. A body whose length is a multiple of 128 gets
// a last empty call with the final flag, so that one cut off at such a boundary is refused
// like any other; an empty body makes no call at all and yields an empty document.
int32_t XmlTreeStream::Finish(BodyBuffer* window, XmlDocument** out) {
    if (out == nullptr || window == nullptr)
        return kXmlMissingArgument;
    *out = nullptr;
    if (Feed(window) != kXmlOk)
        return state_ != nullptr ? state_->result : kXmlNoMemory;
    char chunk[kChunkSize];
    int32_t count = 0;
    window->Read(window, chunk, kChunkSize, &count);
    DiscardReadBytes(window);
    if (count > 0 || state_->parsed)
        state_->result = state_->Parse(chunk, count, true);
    state_->parser.reset();
    if (state_->result != kXmlOk)
        return state_->result;
    state_->DetachArenaNodes();
    *out = state_->document.release();
    state_->result = kXmlMissingArgument;  // the document is handed out once
    return kXmlOk;
}

int32_t BuildXmlDocument(XmlDocument** out, BodyBuffer* buffer, const XmlChildSink* sink,
                         ParseBudget* held) {
    if (out == nullptr || buffer == nullptr)
        return kXmlMissingArgument;
    *out = nullptr;
    // The body is read from its start into a window of its own, a chunk at a time.
    BodyBuffer* created = nullptr;
    if (CreateBodyBuffer(&created) != kBodyOk)
        return kXmlNoMemory;
    BodyBufferPtr window(created);
    XmlTreeStream stream(sink, held);
    int32_t result = stream.Start();
    // The whole body is at hand: its length sets the tree's budget at once, as a body that
    // arrives piece by piece grows it.
    int32_t length = 0;
    buffer->Size(buffer, &length);
    if (result == kXmlOk) {
        stream.state_->builder.budget =
            kTreeBaseBytes + kTreeBytesPerBodyByte * static_cast<size_t>(length > 0 ? length : 0);
        stream.state_->budgetKnown = true;
    }
    buffer->Seek(buffer, 0);
    char chunk[kChunkSize];
    int32_t count = 0;
    while (result == kXmlOk && buffer->Read(buffer, chunk, kChunkSize, &count) == kBodyOk &&
           count > 0) {
        if (window->Append(window.get(), chunk, count) != kBodyOk)
            return kXmlNoMemory;
        result = stream.Feed(window.get());
    }
    if (result != kXmlOk)
        return result;
    return stream.Finish(window.get(), out);
}

void FreeXmlDocument(XmlDocument* document) {
    if (document == nullptr)
        return;
    FreeXmlNode(&document->root);
    delete document;
}

}  // namespace vodarezazuv
