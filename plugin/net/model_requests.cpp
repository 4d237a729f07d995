/*
 * Holds the packet code of the model exchange and decides whether an error 4 from the server
 * refuses that exchange. Opening a session reads the code and clears the two atomics before the
 * reader and sender threads start. After that NoteModelInfoWritten stamps each write,
 * TakeModelRefusal sets the flag from the packet named or from the stamp, and ModelRequestsRefused
 * reports the flag until the next reset.
 */
#include "net/model_requests.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/settings.h"

namespace {

char modelInfoCode[4] = "#CV";

// A refusal naming no packet answers a model packet written this recently.
constexpr std::chrono::seconds kRefusalWindow{10};

std::atomic<bool> refused{false};
std::atomic<std::int64_t> lastWritten{0}; // steady clock ticks; 0: none yet

// The codes of the other packets this client sends or handles: a model
// exchange under one of them would take or hide that packet.
const char* const kOtherPacketCodes[] = {
    "#AP", "#AA", "#TM", "#DA", "#DP", "#CD", "#WD", "#WX", "#DL",
    "#TD", "$AX", "$AR", "$ER", "$PI", "$PO", "$CQ", "$CR", "$FP",
};

bool isCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool wellFormed(const char* code)
{
    // The length is tested first, so the three characters indexed after it exist.
    return std::strlen(code) == 3 && (code[0] == '#' || code[0] == '$') && isCapital(code[1]) &&
           isCapital(code[2]);
}

bool takenByAnotherPacket(const char* code)
{
    for (const char* other : kOtherPacketCodes)
        if (std::strcmp(code, other) == 0)
            return true;
    return false;
}

std::int64_t now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

const char* ModelInfoCode()
{
    return modelInfoCode;
}

bool IsModelInfoPacket(const char* text)
{
    return text != nullptr && std::strncmp(text, modelInfoCode, 3) == 0;
}

void ReadModelInfoCode()
{
    char value[16] = "";
    ReadSettingString(kModelInfoCodeKey, value, sizeof value, kModelInfoCodeDefault);
    const char* reason = !wellFormed(value)            ? "it is not '#' or '$' and two capital letters"
                         : takenByAnotherPacket(value) ? "another packet has that code"
                                                       : nullptr;
    if (reason == nullptr) {
        // The accepted value is exactly three characters long, so these four bytes are the code
        // and its terminator.
        std::memcpy(modelInfoCode, value, sizeof modelInfoCode);
        return;
    }
    std::memcpy(modelInfoCode, kModelInfoCodeDefault, sizeof modelInfoCode);
    char line[128];
    std::snprintf(line, sizeof line, "ModelInfoCode \"%s\" refused (%s): \"%s\" is used", value, reason,
                  kModelInfoCodeDefault);
    ConsolePrint(line);
}

void ResetModelRequests()
{
    refused.store(false);
    lastWritten.store(0);
}

void NoteModelInfoWritten()
{
    lastWritten.store(now());
}

bool ModelRequestsRefused()
{
    return refused.load();
}

bool TakeModelRefusal(const String& named)
{
    bool model = false;
    if (named.length() > 0) {
        // A named packet settles the matter by its code alone, however long ago the last model
        // packet was written.
        model = IsModelInfoPacket(named.text());
    } else {
        const std::int64_t written = lastWritten.load();
        const auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kRefusalWindow);
        // Both sides are in clock ticks. A packet written 4 seconds ago takes the blame for an
        // unnamed error, one written 12 seconds ago does not.
        model = written != 0 && now() - written <= window.count();
    }
    // The exchange gives the old value, so just the first refusal of a session prints, while later
    // ones still return true.
    if (model && !refused.exchange(true))
        ConsolePrint(
            "This server does not pass on aircraft model requests: other pilots keep the default model");
    return model;
}
