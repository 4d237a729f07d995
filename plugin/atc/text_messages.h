// Text messages from other users: "#TM" sender, recipient, message.
#pragma once

class PacketRecord;

// Private messages, broadcasts, guard and frequency messages are shown;
// the first private answer of the station awaited switches the voice
// program.
void handleTM(const PacketRecord& packet);

// "$CR" answer: sender, recipient, query, then the answer's fields. An
// ATIS comes as lines of a kind and a text: T a text line (shown), V the
// voice address (switches the voice program as a private ATIS answer
// does), Z the expected log-off time and E the end with the count of
// lines (neither shown). Other answers are ignored.
void handleCR(const PacketRecord& packet);
