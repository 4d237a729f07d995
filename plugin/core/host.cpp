/*
 * Holds what the plug-in knows of its host: a copy of the operation table, the plug-in id and the
 * host's thread.
 */
#include "core/host.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/host_thread.h"

namespace {

void* hostTable[host::kHostOpCount];
int pluginId = 0;

std::atomic<bool> hostThreadKnown{false};
std::thread::id hostThread;

} // namespace

void* const* HostTable()
{
    return hostTable;
}

void KeepHostTable(host::OpTable table)
{
    if (table != nullptr)
        std::memcpy(hostTable, table, sizeof hostTable);
}

int PluginId()
{
    return pluginId;
}

void SetPluginId(int id)
{
    pluginId = id;
}

void RecordHostThread()
{
    hostThread = std::this_thread::get_id();
    // The release store comes after the id is written, so a thread that sees the flag also sees
    // the id.
    hostThreadKnown.store(true, std::memory_order_release);
}

bool OnHostThread()
{
    return !hostThreadKnown.load(std::memory_order_acquire) || std::this_thread::get_id() == hostThread;
}
