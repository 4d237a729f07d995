// Winds aloft: the "#WD" packet applied to the host's wind layers.
#pragma once

#include "core/host.h"
#include "net/packet_record.h"

// One group of "#WD": the altitudes it covers (feet) and the three values
// copied to each host layer inside them.
struct WindGroup {
    int upper = 0;
    int lower = 0;
    int values[3] = {0, 0, 0};
};
constexpr int kWindGroupCount = 4;

// Sets the layers whose altitude band the group covers; layers outside it
// keep their values, and the fourth integer of every layer is kept.
void ApplyWindGroup(host::WindLayerTable& table, const WindGroup& group);

// "#WD" winds: sender, recipient, then four groups of six integers (upper,
// lower, three layer values, one ignored).
void handleWD(const PacketRecord& packet);
