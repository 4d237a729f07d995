// Libraries the plug-in loads by name (LoadLibrary), looked for in the
// host's library folder alone. The TeamSpeak library "TSRemote" is told of
// the host, which stands in for the TeamSpeak client: it prints each address
// (password masked by the library) and gives the answer the host was set to.
#include "host/host_helpers.h"
#include "host/host_ops.h"
#include "platform/tsremote/tsremote.h"

#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>

namespace host {
namespace {

// The library's base name: letters, digits, '_' and '-' only, less a
// ".dll" or ".so" ending; empty when it is not a plain name.
std::string baseName(const std::string& name)
{
    std::string base = name;
    for (const char* ending : {".dll", ".so"}) {
        const std::size_t n = std::strlen(ending);
        if (base.size() > n && strcasecmp(base.c_str() + base.size() - n, ending) == 0)
            base.resize(base.size() - n);
    }
    if (base.empty())
        return {};
    for (unsigned char c : base)
        if (!std::isalnum(c) && c != '_' && c != '-')
            return {};
    return base;
}

bool isTeamSpeak(const std::string& base)
{
    return strcasecmp(base.c_str(), "TSRemote") == 0;
}

int teamSpeakConnect(void* context, const char* maskedAddress)
{
    auto* d = static_cast<StandInHost::Impl*>(context);
    d->print("voice: teamspeak " + std::string(maskedAddress ? maskedAddress : ""));
    Lock lock(d->mutex);
    return d->teamSpeak == TeamSpeakMode::Refuse ? 1 : 0;
}

} // namespace

Library* opLoadLibrary(const char* name)
{
    StandInHost::Impl* d = currentState();
    if (!d || !name)
        return nullptr;
    const std::string base = baseName(name);
    if (base.empty()) {
        d->print("host: LoadLibrary \"" + std::string(name) + "\" refused: not a plain library name");
        return nullptr;
    }
    {
        Lock lock(d->mutex);
        if (isTeamSpeak(base) && d->teamSpeak == TeamSpeakMode::Missing) {
            d->print("host: library " + base + " not found (TeamSpeak is set to be missing)");
            return nullptr;
        }
    }
    const std::string path = resolveDataFile(d->options.libraryDir, base + ".so");
    if (path.empty()) {
        d->print("host: library " + base + " not found in " + d->options.libraryDir);
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        d->print("host: library " + base + " cannot be loaded: " + (why ? why : "unknown error"));
        return nullptr;
    }
    if (auto attach = reinterpret_cast<TsrAttachHostFn>(dlsym(handle, "tsrAttachHost"))) {
        const TsrHostLink link{teamSpeakConnect, d};
        attach(&link);
    }
    Lock lock(d->mutex);
    d->libraries.push_back(std::make_unique<Library>(Library{handle, base}));
    return d->libraries.back().get();
}

void* opGetLibraryFunction(Library* library, const char* name)
{
    StandInHost::Impl* d = currentState();
    if (!d || !library || !name)
        return nullptr;
    Lock lock(d->mutex);
    for (const auto& l : d->libraries)
        if (l.get() == library)
            return dlsym(l->handle, name);
    d->print("host: GetLibraryFunction on a library the host did not load refused");
    return nullptr;
}

void opFreeLibrary(Library* library)
{
    StandInHost::Impl* d = currentState();
    if (!d || !library)
        return;
    Lock lock(d->mutex);
    for (auto it = d->libraries.begin(); it != d->libraries.end(); ++it)
        if (it->get() == library) {
            dlclose((*it)->handle);
            d->libraries.erase(it);
            return;
        }
    d->print("host: FreeLibrary of a library the host did not load refused");
}

void freeAllLibraries(StandInHost::Impl& d)
{
    for (const auto& l : d.libraries)
        dlclose(l->handle);
    d.libraries.clear();
}

void StandInHost::setTeamSpeakMode(TeamSpeakMode mode)
{
    Lock lock(impl_->mutex);
    impl_->teamSpeak = mode;
}

int StandInHost::librariesLoaded() const
{
    Lock lock(impl_->mutex);
    return static_cast<int>(impl_->libraries.size());
}

} // namespace host
