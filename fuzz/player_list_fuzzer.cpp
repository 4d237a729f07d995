// A peer session member as a stranger may present it: the 48 bytes of
// player data it publishes when it joins, then what the transport hands
// the player list for it (state messages of any length up to 80 bytes,
// changed player data, its departure), applied in frames at ticks the
// input chooses.
//
// Input: the 48-byte player data, one byte giving the name's length in
// UTF-16 units (at most 32) and the name's units, then records, each a
// kind byte and its bytes:
//   kind % 4 == 0  a state message: one length byte (cut to 80), the bytes
//   kind % 4 == 1  changed player data: 48 bytes
//   kind % 4 == 2  a frame: the local tick as 4 bytes
//   kind % 4 == 3  the member leaves
// Missing bytes at the end count as zero.

#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz_host.h"
#include "peer/cdp_player_list.h"
#include "require.h"
#include "traffic/traffic_list.h"

namespace {

// Reads the input front to back; past its end every byte is zero.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    void bytes(void* out, std::size_t count)
    {
        auto* to = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < count; ++i)
            to[i] = byte();
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::StandInHost& host = corvane_fuzz::FuzzHost();
    require(g_pDPPlayerList != nullptr, "the main window made the player list");
    CDPPlayerList& list = *g_pDPPlayerList;
    Reader in(data, size);

    auto record = std::make_unique<PeerPlayerRecord>();
    record->id = 7;
    in.bytes(&record->data, sizeof record->data);
    const int units = in.byte() % 33;
    for (int i = 0; i < units; ++i) {
        const std::uint8_t low = in.byte(), high = in.byte();
        record->name += static_cast<char16_t>(low | high << 8);
    }
    const int slot = list.Add(std::move(record), "127.0.0.2:7464", false);
    require(slot >= 0, "a slot for the one member");
    list.CreateNewPlayerAircraft();

    while (!in.done()) {
        switch (in.byte() % 4) {
        case 0: {
            std::uint8_t message[sizeof(PeerStateRecord)];
            const std::size_t length = std::min<std::size_t>(in.byte(), sizeof message);
            in.bytes(message, length);
            list.RecordState(slot, message, length);
            break;
        }
        case 1: {
            PeerPlayerData changed;
            in.bytes(&changed, sizeof changed);
            list.RecordInfoChange(slot, changed);
            break;
        }
        case 2: {
            std::uint32_t tick = 0;
            in.bytes(&tick, sizeof tick);
            list.DLLIdleWhatsNewAt(tick);
            host.frame(1.0f / 30);
            break;
        }
        default: list.MarkDestroyed(slot); break;
        }
    }
    list.DLLIdleWhatsNewAt(0xFFFFFFFFu);
    host.frame(1.0f / 30);

    // Each input starts from an empty session and sky.
    list.RemoveAll();
    RemoveAllAircraft(true);
    corvane_fuzz::ForgetRecordedOutput();
    return 0;
}
