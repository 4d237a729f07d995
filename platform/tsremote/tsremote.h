// The TeamSpeak remote-control library "TSRemote": its function tsrConnect
// hands an address to the TeamSpeak client, which connects to it.
//
// The program that loads the library stands in for the TeamSpeak client: it
// attaches itself with tsrAttachHost and is then told of every connect, the
// password of the address already replaced by "****", and decides the
// answer. Without an attached program every address is accepted.
#pragma once

extern "C" {

// An address such as "teamspeak://server?nickname=N?loginname=L?password=P?channel=C".
// Returns 0 when TeamSpeak accepted it, any other value otherwise.
using TsrConnectFn = int (*)(const char* address);

struct TsrHostLink {
    // The address with everything from its first "password=" up to its last
    // "?channel=" (or its end) replaced by "****", so that no part of the
    // password reaches the program, whatever characters it holds. Returns
    // what tsrConnect returns.
    int (*connect)(void* context, const char* maskedAddress);
    void* context;
};
// Null detaches. The link is copied.
using TsrAttachHostFn = void (*)(const TsrHostLink* link);
}
