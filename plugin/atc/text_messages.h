// Text messages from other users: "#TM" sender, recipient, message.
#pragma once

class PacketRecord;

// Private messages, broadcasts, guard and frequency messages are shown;
// the first private answer of the station awaited switches the voice
// program.
void handleTM(const PacketRecord& packet);
