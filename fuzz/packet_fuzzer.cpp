// Server lines, one packet per input line, handed to the dispatcher's
// handlers as the idle loop would; one frame afterwards moves what they
// created. The pilot is "NEWBIE", the plug-in's load-time callsign.

#include "fuzz_host.h"
#include "net/dispatch.h"
#include "net/packet_record.h"
#include "traffic/traffic_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    host::StandInHost& host = corvane_fuzz::FuzzHost();
    for (const std::string& line : corvane_fuzz::SplitLines(data, size)) {
        PacketRecord packet(line.c_str());
        DispatchPacket(packet);
    }
    host.frame(1.0f / 30);
    // Each input starts from an empty sky.
    RemoveAllAircraft(true);
    corvane_fuzz::ForgetRecordedOutput();
    return 0;
}
