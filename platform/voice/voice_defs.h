// Result codes, identifiers, structures and messages of the peer voice
// library. The voice objects (voice_server.h, voice_client.h, voice_test.h)
// are carried over the peer transport's voice channel; Opus does the
// compression.
#pragma once

#include "platform/peer/channel.h"

#include <cstdint>
#include <functional>

namespace platform::voice {

using HRESULT = std::int32_t;
using DVID = platform::peer::PlayerId;

inline bool SUCCEEDED(HRESULT hr)
{
    return hr >= 0;
}
inline bool FAILED(HRESULT hr)
{
    return hr < 0;
}

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

// The one compression type a session may name; this library codes it with Opus.
inline constexpr GUID DPVCTGUID_TRUESPEECH = {
    0xD7954361, 0x5A0B, 0x11D3, {0x9B, 0xE4, 0x52, 0x54, 0x00, 0xD9, 0x85, 0xE7}};
inline constexpr GUID DSDEVID_DefaultVoicePlayback = {
    0xDEF00002, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};
inline constexpr GUID DSDEVID_DefaultVoiceCapture = {
    0xDEF00003, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

// Results.
inline constexpr HRESULT DV_OK = 0;
inline constexpr HRESULT DV_FULLDUPLEX = 0x00150005;
inline constexpr HRESULT DV_HALFDUPLEX = 0x0015000A;
inline constexpr HRESULT DVERR_NOTSUPPORTED = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT DVERR_INVALIDPOINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT DVERR_GENERIC = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT DVERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT DVERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DVERR_INVALIDFLAGS = static_cast<HRESULT>(0x80150078);
inline constexpr HRESULT DVERR_INVALIDOBJECT = static_cast<HRESULT>(0x80150082);
inline constexpr HRESULT DVERR_NOVOICESESSION = static_cast<HRESULT>(0x8015012E);
inline constexpr HRESULT DVERR_NOTINITIALIZED = static_cast<HRESULT>(0x80150169);
inline constexpr HRESULT DVERR_NOTCONNECTED = static_cast<HRESULT>(0x8015016A);
inline constexpr HRESULT DVERR_CONNECTED = static_cast<HRESULT>(0x8015016B);
inline constexpr HRESULT DVERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x8015016D);
inline constexpr HRESULT DVERR_COMPRESSIONNOTSUPPORTED = static_cast<HRESULT>(0x80150172);
inline constexpr HRESULT DVERR_SOUNDINITFAILURE = static_cast<HRESULT>(0x80150174);
inline constexpr HRESULT DVERR_SENDERROR = static_cast<HRESULT>(0x80150175);
inline constexpr HRESULT DVERR_INVALIDDEVICE = static_cast<HRESULT>(0x8015017C);
inline constexpr HRESULT DVERR_RUNSETUP = static_cast<HRESULT>(0x80150183);
inline constexpr HRESULT DVERR_INCOMPATIBLEVERSION = static_cast<HRESULT>(0x80150184);
inline constexpr HRESULT DVERR_TRANSPORTNOSESSION = static_cast<HRESULT>(0x8015018B);
inline constexpr HRESULT DVERR_TRANSPORTNOPLAYER = static_cast<HRESULT>(0x8015018C);
inline constexpr HRESULT DVERR_SESSIONLOST = static_cast<HRESULT>(0x80150190);

// Transmit target meaning every member of the voice session.
inline constexpr DVID DVID_ALLPLAYERS = 0;

// Call flags.
inline constexpr std::uint32_t DVFLAGS_SYNC = 0x00000001;
inline constexpr std::uint32_t DVFLAGS_QUERYONLY = 0x00000002;
inline constexpr std::uint32_t DVFLAGS_NOHOSTMIGRATE = 0x00000008; // StopSession: end it for everyone

// Session description.
inline constexpr std::uint32_t DVSESSIONTYPE_PEER = 1;
struct DVSESSIONDESC {
    std::uint32_t dwSize; // 36
    std::uint32_t dwFlags;
    std::uint32_t dwSessionType;
    GUID guidCT; // compression type
    std::uint32_t dwBufferQuality;
    std::uint32_t dwBufferAggressiveness;
};
static_assert(sizeof(DVSESSIONDESC) == 36);

// Client configuration.
inline constexpr std::uint32_t DVCLIENTCONFIG_MANUALVOICEACTIVATED = 0x00000004;
inline constexpr std::uint32_t DVCLIENTCONFIG_AUTORECORDVOLUME = 0x00000008;
inline constexpr std::uint32_t DVCLIENTCONFIG_AUTOVOICEACTIVATED = 0x00000020;
inline constexpr std::uint32_t DVCLIENTCONFIG_ECHOSUPPRESSION = 0x08000000;
inline constexpr std::uint32_t DVTHRESHOLD_UNUSED = 0xFFFFFFFE;
struct DVCLIENTCONFIG {
    std::uint32_t dwSize; // 32
    std::uint32_t dwFlags;
    std::int32_t lRecordVolume;   // hundredths of a decibel, 0 = unchanged
    std::int32_t lPlaybackVolume; // hundredths of a decibel, 0 = unchanged
    std::uint32_t dwThreshold;
    std::uint32_t dwBufferQuality;
    std::uint32_t dwBufferAggressiveness;
    std::uint32_t dwNotifyPeriod;
};
static_assert(sizeof(DVCLIENTCONFIG) == 32);

// Sound device configuration.
inline constexpr std::uint32_t DVSOUNDCONFIG_AUTOSELECT = 0x00000001;
inline constexpr std::uint32_t DVSOUNDCONFIG_HALFDUPLEX = 0x00000002;
inline constexpr std::uint32_t DVSOUNDCONFIG_NOFOCUS = 0x20000000;
// dwSize is 64 whatever the width of pointers on this machine.
inline constexpr std::uint32_t kSoundDeviceConfigSize = 64;
struct DVSOUNDDEVICECONFIG {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    GUID guidPlaybackDevice;
    void* lpdsPlaybackDevice; // must be null: no outside sound objects
    GUID guidCaptureDevice;
    void* lpdsCaptureDevice; // must be null
    void* hwndAppWindow;
    void* lpdsMainBuffer; // must be null
    std::uint32_t dwMainBufferFlags;
    std::uint32_t dwMainBufferPriority;
};

// Messages handed to the message handlers, each with its structure.
enum : std::uint32_t {
    DVMSGID_CREATEVOICEPLAYER = 1, // DVMSG_CREATEVOICEPLAYER, server and client
    DVMSGID_DELETEVOICEPLAYER,     // DVMSG_DELETEVOICEPLAYER, server and client
    DVMSGID_SESSIONLOST,           // DVMSG_SESSIONLOST, client
    DVMSGID_CONNECTRESULT,         // DVMSG_CONNECTRESULT, client
    DVMSGID_DISCONNECTRESULT,      // DVMSG_DISCONNECTRESULT, client
    DVMSGID_RECORDSTART,           // DVMSG_RECORDSTART, client
    DVMSGID_RECORDSTOP,            // DVMSG_RECORDSTOP, client
    DVMSGID_HOSTMIGRATED,          // DVMSG_HOSTMIGRATED, client
    DVMSGID_LOCALHOSTSETUP,        // DVMSG_LOCALHOSTSETUP, client
};

class VoiceServer;

// A message handler gets the message id and a pointer to that message's
// structure, valid for the call only. Handlers run on the library's worker
// threads; the library holds none of its own locks while one runs, and
// ignores the result.
using VoiceMessageHandler = std::function<HRESULT(std::uint32_t messageId, void* message)>;

struct DVMSG_CREATEVOICEPLAYER {
    std::uint32_t dwSize;
    DVID dvidPlayer;
    std::uint32_t dwFlags;
    void* pvPlayerContext; // the handler may set it
};
struct DVMSG_DELETEVOICEPLAYER {
    std::uint32_t dwSize;
    DVID dvidPlayer;
    void* pvPlayerContext;
};
struct DVMSG_SESSIONLOST {
    std::uint32_t dwSize;
    HRESULT hrResult;
};
struct DVMSG_CONNECTRESULT {
    std::uint32_t dwSize;
    HRESULT hrResult;
};
struct DVMSG_DISCONNECTRESULT {
    std::uint32_t dwSize;
    HRESULT hrResult;
};
struct DVMSG_RECORDSTART {
    std::uint32_t dwSize;
    std::uint32_t dwPeakLevel; // 0 to 99
    void* pvLocalPlayerContext;
};
struct DVMSG_RECORDSTOP {
    std::uint32_t dwSize;
    std::uint32_t dwPeakLevel;
    void* pvLocalPlayerContext;
};
struct DVMSG_HOSTMIGRATED {
    std::uint32_t dwSize;
    DVID dvidNewHostID;
    VoiceServer* pdvServerInterface; // this computer's new server, or null
};
// This computer has become the voice host. The handler puts the server
// message handler into pMessageHandler (left empty, the new server reports
// nothing); the server is owned by the client object.
struct DVMSG_LOCALHOSTSETUP {
    std::uint32_t dwSize;
    void* pvContext;
    VoiceMessageHandler pMessageHandler;
};

// Counters of a client, for tests and measurements.
struct VoiceStatistics {
    std::uint64_t framesSent = 0;
    std::uint64_t bytesSent = 0; // voice payload bytes, headers included
    std::uint64_t framesReceived = 0;
    std::uint64_t framesPlayed = 0;
    std::uint64_t framesBad = 0;       // failed a length or format check
    std::uint64_t framesLate = 0;      // arrived after their turn to play
    std::uint64_t framesDuplicate = 0; // arrived twice
};

} // namespace platform::voice
