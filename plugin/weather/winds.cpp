#include "weather/winds.h"

#include <cstring>

#include "core/console.h"
#include "net/fields.h"

namespace {

// Lower bound of layer k in feet: 3000-foot bands from 3000 up to layer 13
// (42000 to 60000), then layer 14 from 60000 up.
int layerBottom(int k)
{
    return k == 14 ? 60000 : 3000 + 3000 * k;
}
int layerTop(int k)
{
    return k == 13 ? 60000 : layerBottom(k + 1);
}

int integerField(Fields& f)
{
    int value = 0;
    return f.next().toInt(value);
}

} // namespace

void ApplyWindGroup(host::WindLayerTable& table, const WindGroup& group)
{
    for (int k = 0; k < host::kWindLayerCount; ++k) {
        const bool reaches = group.upper >= layerBottom(k);
        const bool startsBelowTop = k == host::kWindLayerCount - 1 || group.lower < layerTop(k);
        if (!reaches || !startsBelowTop)
            continue;
        host::WindLayer& layer = table.layer[k];
        layer.direction = group.values[0];
        layer.speed = group.values[1];
        layer.gust = group.values[2];
    }
}

void handleWD(const PacketRecord& packet)
{
    try {
        host::WindLayerTable table;
        std::memset(&table, 0, sizeof table);
        HostGetWindLayers(&table);
        Fields f(packet.body());
        const String sender = f.next(), recipient = f.next();
        // All groups are read before any is applied: a short packet leaves
        // the host's winds as they were.
        WindGroup groups[kWindGroupCount];
        for (WindGroup& group : groups) {
            group.upper = integerField(f);
            group.lower = integerField(f);
            for (int& value : group.values)
                value = integerField(f);
            integerField(f);
        }
        for (const WindGroup& group : groups)
            ApplyWindGroup(table, group);
        HostSetWindLayers(&table);
        ConsolePrint("======> Local Winds Updated");
    } catch (...) {
        ConsolePrint("****> handleWD - Corvane: Exception caught. Notify author.");
    }
}
