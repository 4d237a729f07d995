#include "voice_member.h"

#include "platform/voice/jitter_buffer.h"
#include "platform/voice/opus_codec.h"
#include "platform/voice/voice_wire.h"
#include "platform/voice/wav_capture_device.h"
#include "support/temp_dir.h"
#include "support/voice_signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

using namespace voice_test;
using namespace corvane_test;

namespace {

struct TwoMembers {
    TempDir dir;
    LoopbackNetwork network;
    VoiceMember host{network, true};
    VoiceMember member{network, false};

    // The host speaks the voiced signal; the member is silent.
    void connect()
    {
        writeWav(dir.file("voice.wav"), voicedSignal());
        writeWav(dir.file("quiet.wav"), silence(1000));
        ASSERT_EQ(member.connect(dir.file("quiet.wav"), dir.file("member_heard.wav")), DV_OK);
        ASSERT_EQ(host.connect(dir.file("voice.wav"), dir.file("host_heard.wav")), DV_OK);
        host.sendToAll();
        member.sendToAll();
    }
    std::uint64_t sent() { return host.client.GetStatistics().framesSent; }
};

} // namespace

TEST(PeerVoice, SpeechArrivesInTheOtherMembersPlayback)
{
    TwoMembers m;
    m.connect();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto listenerStart = m.member.connectedAt(), talkerStart = m.host.connectedAt();
    ASSERT_EQ(m.member.client.Disconnect(DVFLAGS_SYNC), DV_OK);
    EXPECT_GT(m.host.received(DVMSGID_RECORDSTART), 0u);

    const long offsetMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(talkerStart - listenerStart).count();
    const Alignment best =
        bestAlignment(readWavFile(m.dir.file("member_heard.wav")), voicedSignal(), offsetMs, 300);
    EXPECT_GT(best.correlation, 0.6) << "best at " << best.delayMs << " ms";
    const VoiceStatistics listened = m.member.client.GetStatistics();
    EXPECT_GT(listened.framesPlayed, 50u);
    EXPECT_EQ(listened.framesBad, 0u);
    // The silent member sent nothing.
    EXPECT_EQ(listened.framesSent, 0u);
}

TEST(PeerVoice, TurningTransmissionOffSilencesTheSenderAtOnce)
{
    TwoMembers m;
    m.connect();
    const struct {
        const char* how;
        std::function<void(VoiceMember&)> off, on;
    } cases[] = {
        {"targets none", [](VoiceMember& v) { v.sendToNone(); }, [](VoiceMember& v) { v.sendToAll(); }},
        {"voice activation off",
         [](VoiceMember& v) {
             DVCLIENTCONFIG c{};
             c.dwSize = sizeof c;
             ASSERT_EQ(v.client.GetClientConfig(&c), DV_OK);
             c.dwFlags = 0x08000008;
             ASSERT_EQ(v.client.SetClientConfig(&c), DV_OK);
         },
         [](VoiceMember& v) {
             const DVCLIENTCONFIG c = clientConfig(true);
             ASSERT_EQ(v.client.SetClientConfig(&c), DV_OK);
         }},
    };
    for (const auto& c : cases) {
        const std::uint64_t start = m.sent();
        ASSERT_TRUE(m.host.waitUntil([&] { return m.sent() > start + 20; })) << c.how << ": never sent";
        const std::size_t stops = m.host.received(DVMSGID_RECORDSTOP);
        c.off(m.host);
        // At most the frame being coded while the switch was made still goes.
        const std::uint64_t atSwitch = m.sent();
        EXPECT_TRUE(m.host.waitFor(DVMSGID_RECORDSTOP, stops + 1)) << c.how;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_LE(m.sent(), atSwitch + 1) << c.how;
        c.on(m.host);
    }
    const std::uint64_t resumed = m.sent();
    EXPECT_TRUE(m.host.waitUntil([&] { return m.sent() > resumed + 5; })) << "sending did not resume";
}

TEST(PeerVoice, AudioSetupCheck)
{
    TempDir dir;
    writeWav(dir.file("voice.wav"), voicedSignal());
    writeWav(dir.file("broken.wav"), {});
    corvane_test::writeFile(dir.file("text.wav"), "not a wave file");
    const struct {
        std::string capture, playback;
        HRESULT result;
    } cases[] = {
        {dir.file("voice.wav"), dir.file("out.wav"), DV_FULLDUPLEX},
        {dir.file("missing.wav"), dir.file("out.wav"), DVERR_RUNSETUP},
        {dir.file("broken.wav"), dir.file("out.wav"), DVERR_RUNSETUP},
        {dir.file("text.wav"), dir.file("out.wav"), DVERR_RUNSETUP},
        {"", dir.file("out.wav"), DVERR_RUNSETUP},
        {dir.file("voice.wav"), "", DVERR_RUNSETUP},
        {dir.file("voice.wav"), dir.file("no/such/folder/out.wav"), DVERR_RUNSETUP},
        {dir.file("voice.wav"), dir.file("voice.wav"), DV_HALFDUPLEX},
    };
    for (const auto& c : cases) {
        useFileDevices(c.capture, c.playback);
        VoiceTest test;
        EXPECT_EQ(test.CheckAudioSetup(&DSDEVID_DefaultVoicePlayback, &DSDEVID_DefaultVoiceCapture, nullptr,
                                       DVFLAGS_QUERYONLY),
                  c.result)
            << c.capture << " / " << c.playback;
    }
    // The check changes nothing: no playback file left behind, the capture intact.
    EXPECT_FALSE(std::ifstream(dir.file("out.wav")).good());
    EXPECT_EQ(readWavFile(dir.file("voice.wav")).size(), voicedSignal().size());
}

TEST(PeerVoice, ConnectWithoutADeviceFailsWithSoundInitFailure)
{
    TempDir dir;
    LoopbackNetwork network;
    VoiceMember host(network, true);
    EXPECT_EQ(host.connect(dir.file("missing.wav"), dir.file("out.wav")), DVERR_SOUNDINITFAILURE);
}

TEST(PeerVoice, ConnectWithoutAVoiceHostFailsWithNoVoiceSession)
{
    TempDir dir;
    writeWav(dir.file("quiet.wav"), silence(500));
    LoopbackNetwork network;
    VoiceMember host(network, false); // hosts the peer session but runs no voice server
    VoiceMember member(network, false);
    EXPECT_EQ(member.connect(dir.file("quiet.wav"), dir.file("out.wav")), DVERR_NOVOICESESSION);
}

TEST(PeerVoice, BadFramesAreDroppedAndCounted)
{
    TwoMembers m;
    m.connect();
    m.host.sendToNone();
    const DVID from = m.host.carrier->localPlayer(), to = m.member.carrier->localPlayer();
    const std::vector<std::int16_t> tone = voicedSignal();
    OpusFrameEncoder encoder;
    const std::vector<std::uint8_t> frame = encoder.encode(tone.data());
    std::vector<std::uint8_t> tenMs = frame;
    tenMs[0] = static_cast<std::uint8_t>((tenMs[0] & 0x07) | (8 << 3)); // a 10 ms configuration
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"empty", {}},
        {"kind only", {'V'}},
        {"voice header only", {'V', 1, 0, 7}},
        {"unknown kind", {'Z', 1, 0, 0, 0}},
        {"garbage frame", {'V', 1, 0, 9, 0xFF, 0xFF, 0xFF}},
        {"wrong frame length", [&] { return wire::voice(10, tenMs.data(), tenMs.size()); }()},
        {"oversized", std::vector<std::uint8_t>(1300, 'V')},
        {"members count too large", {'M', 1, 0, 9, 0, 0, 0, 1}},
    };
    std::uint64_t expected = 0;
    for (const auto& c : bad) {
        m.network.inject(from, to, wire::kChannel, c.bytes);
        ++expected;
        EXPECT_TRUE(m.member.waitUntil([&] { return m.member.client.GetStatistics().framesBad >= expected; }))
            << c.what;
    }
    // Good frames still play, a repeated one is refused, one whose turn is past too.
    const auto good = [&](std::uint16_t seq) {
        m.network.inject(from, to, wire::kChannel, wire::voice(seq, frame.data(), frame.size()));
    };
    const std::uint64_t played = m.member.client.GetStatistics().framesPlayed;
    good(500);
    good(500);
    good(501);
    EXPECT_TRUE(
        m.member.waitUntil([&] { return m.member.client.GetStatistics().framesPlayed >= played + 2; }));
    good(499);
    EXPECT_TRUE(m.member.waitUntil([&] { return m.member.client.GetStatistics().framesLate >= 1; }));
    const VoiceStatistics s = m.member.client.GetStatistics();
    EXPECT_EQ(s.framesDuplicate, 1u);
    EXPECT_EQ(s.framesBad, expected);
}

TEST(PeerVoice, OnlyTheOneCompressionTypeIsAccepted)
{
    LoopbackNetwork network;
    auto carrier = network.join();
    DVSESSIONDESC desc = sessionDesc();
    const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const struct {
        GUID compression;
        std::uint32_t type;
        HRESULT result;
    } cases[] = {
        {other, DVSESSIONTYPE_PEER, DVERR_COMPRESSIONNOTSUPPORTED},
        {GUID{}, DVSESSIONTYPE_PEER, DVERR_COMPRESSIONNOTSUPPORTED},
        {DPVCTGUID_TRUESPEECH, 2, DVERR_NOTSUPPORTED},
        {DPVCTGUID_TRUESPEECH, DVSESSIONTYPE_PEER, DV_OK},
    };
    for (const auto& c : cases) {
        VoiceServer server;
        ASSERT_EQ(server.Initialize(carrier.get(), {}), DV_OK);
        desc.guidCT = c.compression;
        desc.dwSessionType = c.type;
        EXPECT_EQ(server.StartSession(&desc, 0), c.result) << c.type;
    }
}

TEST(PeerVoice, ALeavingVoiceHostHandsOverToTheLowestMember)
{
    TempDir dir;
    writeWav(dir.file("voice.wav"), voicedSignal());
    writeWav(dir.file("quiet.wav"), silence(1000));
    LoopbackNetwork network;
    auto host = std::make_unique<VoiceMember>(network, true);
    VoiceMember second(network, false), third(network, false);
    ASSERT_EQ(host->connect(dir.file("quiet.wav"), dir.file("h.wav")), DV_OK);
    ASSERT_EQ(second.connect(dir.file("quiet.wav"), dir.file("s.wav")), DV_OK);
    ASSERT_EQ(third.connect(dir.file("voice.wav"), dir.file("t.wav")), DV_OK);
    third.sendToAll();
    host.reset(); // its client leaves, then its server hands over
    EXPECT_TRUE(second.waitFor(DVMSGID_LOCALHOSTSETUP));
    EXPECT_TRUE(second.waitFor(DVMSGID_HOSTMIGRATED));
    EXPECT_TRUE(third.waitFor(DVMSGID_HOSTMIGRATED));
    EXPECT_EQ(third.received(DVMSGID_LOCALHOSTSETUP), 0u);
    // Voice still flows between the two that are left.
    const std::uint64_t played = second.client.GetStatistics().framesPlayed;
    EXPECT_TRUE(second.waitUntil([&] { return second.client.GetStatistics().framesPlayed > played + 20; }));
}

TEST(PeerVoice, WireRefusesMalformedMessages)
{
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"join", wire::join(), true},
        {"join of a later version", {'J', 2, 0, 0}, true},
        {"join with trailing bytes", {'J', 1, 0}, false},
        {"accept", wire::accept(DV_OK, 1, DPVCTGUID_TRUESPEECH), true},
        {"short accept", {'A', 1, 0, 0}, false},
        {"no members", wire::members({}), true},
        {"two members", wire::members({5, 6}), true},
        {"members one byte short", {'M', 1, 0, 1, 0, 0, 0}, false},
        {"handover", wire::handover(7), true},
        {"handover too long", {'H', 1, 0, 0, 0, 7, 0}, false},
        {"one-byte frame", {'V', 1, 0, 1, 0x42}, true},
        {"frame without payload", {'V', 1, 0, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::parse(c.bytes.data(), c.bytes.size()).has_value(), c.valid) << c.what;
    std::vector<std::uint8_t> big(wire::kMaxPayload, 0);
    EXPECT_TRUE(wire::voice(1, big.data(), big.size()).empty());
}

TEST(PeerVoice, JitterBufferPutsFramesBackInOrder)
{
    JitterBuffer buffer;
    const std::uint8_t byte[] = {0};
    for (std::uint16_t seq : {65535, 1, 0}) // across the wrap of the sequence
        EXPECT_EQ(buffer.insert(seq, byte, 1), JitterBuffer::Insert::Queued);
    std::vector<std::uint8_t> frame;
    EXPECT_EQ(buffer.next(frame), JitterBuffer::Turn::Frame);
    EXPECT_EQ(buffer.insert(65535, byte, 1), JitterBuffer::Insert::Late);
    EXPECT_EQ(buffer.insert(1, byte, 1), JitterBuffer::Insert::Duplicate);
    EXPECT_EQ(buffer.next(frame), JitterBuffer::Turn::Frame);
    EXPECT_EQ(buffer.next(frame), JitterBuffer::Turn::Frame);
    EXPECT_EQ(buffer.next(frame), JitterBuffer::Turn::Missing);
}

TEST(PeerVoice, RealSoundDevices)
{
    useSoundDevices();
    VoiceTest test;
    const HRESULT hr = test.CheckAudioSetup(nullptr, nullptr, nullptr, DVFLAGS_QUERYONLY);
    if (hr == DVERR_RUNSETUP)
        GTEST_SKIP() << "no sound device on this machine";
    EXPECT_TRUE(hr == DV_FULLDUPLEX || hr == DV_HALFDUPLEX) << std::hex << hr;
}
