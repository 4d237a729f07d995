// Datagrams and session messages of the peer transport, as a stranger on
// the network might send them. Whatever a parser accepts must encode back to
// exactly the bytes received: nothing is read that was not checked.

#include "platform/peer/wire_format.h"
#include "require.h"

#include <vector>

using namespace platform::peer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> input(data, data + size);
    wire::Datagram datagram;
    if (wire::ParseDatagram(data, size, datagram) == wire::Check::Accepted)
        require(wire::EncodeDatagram(datagram) == input, "an accepted datagram encodes to its own bytes");
    wire::Message message;
    if (wire::ParseMessage(data, size, message)) {
        require(message.data.size() <= kMaxPayload, "payloads stay within their limit");
        require(wire::EncodeMessage(message) == input, "an accepted message encodes to its own bytes");
    }
    return 0;
}
