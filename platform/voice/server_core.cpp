/*
 * Runs the membership side of a voice session: it answers the joins and leaves that arrive over
 * the link and sends the resulting list to the members. initialize() must come first to attach the
 * link; start() then opens the session, and stop() hands it over or ends it. mutex_ guards the
 * running flag, the member list and the handler. It is released before the handler is called or a
 * message is sent, so those steps work from copies taken under the lock.
 */
#include "platform/voice/server_core.h"

#include <algorithm>

namespace platform::voice {

ServerCore::~ServerCore()
{
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running = running_;
    }
    // stop() takes the same non-recursive mutex, so the lock has to be given up before this call.
    // It also comes before the endpoint is taken off, since it still sends through link_.
    if (running)
        stop(0);
    if (link_)
        link_->setEndpoint(ChannelLink::Role::Server, nullptr);
}

HRESULT ServerCore::initialize(platform::peer::ChannelCarrier* transport, VoiceMessageHandler handler,
                               void* context, const std::uint32_t* messageMask, std::uint32_t maskCount)
{
    if (transport == nullptr || (messageMask == nullptr && maskCount != 0))
        return DVERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mutex_);
    if (link_)
        return DVERR_ALREADYINITIALIZED;
    auto link = ChannelLink::attach(*transport);
    if (!link->setEndpoint(ChannelLink::Role::Server, this))
        return DVERR_ALREADYINITIALIZED;
    // Set only once the endpoint is registered, so a refused call leaves the object uninitialised
    // and open to another try.
    link_ = std::move(link);
    handler_ = std::move(handler);
    context_ = context;
    mask_.insert(messageMask, messageMask + maskCount);
    return DV_OK;
}

HRESULT ServerCore::start(const DVSESSIONDESC* desc, std::uint32_t flags, std::vector<DVID> seeded)
{
    if (desc == nullptr)
        return DVERR_INVALIDPOINTER;
    if (desc->dwSize != sizeof(DVSESSIONDESC))
        return DVERR_INVALIDPARAM;
    if (flags != 0)
        return DVERR_INVALIDFLAGS;
    if (desc->dwSessionType != DVSESSIONTYPE_PEER)
        return DVERR_NOTSUPPORTED;
    if (desc->guidCT != DPVCTGUID_TRUESPEECH)
        return DVERR_COMPRESSIONNOTSUPPORTED;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_)
        return DVERR_NOTINITIALIZED;
    if (running_)
        return DVERR_ALREADYINITIALIZED;
    desc_ = *desc;
    // Seeded members are not announced to the handler here, nor later: admit() finds them already
    // known when they join again.
    members_ = std::move(seeded);
    running_ = true;
    return DV_OK;
}

HRESULT ServerCore::stop(std::uint32_t flags)
{
    std::vector<DVID> others;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return DVERR_NOTINITIALIZED;
        // The session is closed before anything is sent, so a Join that comes in meanwhile is
        // refused by admit().
        running_ = false;
        others = members_;
        members_.clear();
    }
    const DVID self = link_->localPlayer();
    std::vector<DVID> candidates;
    std::copy_if(others.begin(), others.end(), std::back_inserter(candidates),
                 [&](DVID p) { return p != self; });
    // The session lives on with the lowest remaining member as its host,
    // unless the caller ends it for everyone.
    const bool migrate = !(flags & DVFLAGS_NOHOSTMIGRATE) && !candidates.empty();
    // With members 3, 7 and 9 and this computer as 3, all three are told that 7 takes over.
    // Without a handover they get an accept message carrying DVERR_SESSIONLOST instead.
    const auto message = migrate ? wire::handover(*std::min_element(candidates.begin(), candidates.end()))
                                 : wire::accept(DVERR_SESSIONLOST, desc_.dwSessionType, desc_.guidCT);
    for (DVID p : others)
        link_->send(p, message, true);
    return DV_OK;
}

HRESULT ServerCore::sessionDesc(DVSESSIONDESC* desc) const
{
    if (desc == nullptr)
        return DVERR_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    // desc_ keeps its value after stop(), so running_ decides whether there is a session to
    // describe.
    if (!running_)
        return DVERR_NOVOICESESSION;
    *desc = desc_;
    return DV_OK;
}

// A notify() that has already copied the old handler may still call it after this returns.
void ServerCore::setHandler(VoiceMessageHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void ServerCore::notify(std::uint32_t id, void* message)
{
    VoiceMessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!mask_.empty() && mask_.count(id) == 0)
            return;
        // Called from this copy with the lock released, the handler can call back into this object
        // without deadlocking on mutex_. The message it gets lives on the caller's stack and holds
        // only for the call.
        handler = handler_;
    }
    if (handler)
        handler(id, message);
}

void ServerCore::onMessage(DVID from, const wire::Message& message)
{
    if (message.kind == wire::Kind::Join)
        admit(from, message.version);
    else if (message.kind == wire::Kind::Leave)
        remove(from);
}

// Works in two locked steps with the handler called between them, so a new player is announced
// before it enters members_. The player gets its acceptance first and the member list after it.
void ServerCore::admit(DVID player, std::uint8_t version)
{
    std::vector<DVID> members;
    bool known = false;
    HRESULT refusal = DV_OK;
    DVSESSIONDESC desc{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        desc = desc_;
        if (!running_)
            refusal = DVERR_NOVOICESESSION;
        else if (version != wire::kVersion)
            refusal = DVERR_INCOMPATIBLEVERSION;
        else if (members_.size() >= wire::kMaxMembers)
            refusal = DVERR_GENERIC;
        known = std::find(members_.begin(), members_.end(), player) != members_.end();
    }
    if (refusal != DV_OK) {
        link_->send(player, wire::accept(refusal, desc.dwSessionType, desc.guidCT), true);
        return;
    }
    if (!known) {
        DVMSG_CREATEVOICEPLAYER created{sizeof(DVMSG_CREATEVOICEPLAYER), player, 0, nullptr};
        notify(DVMSGID_CREATEVOICEPLAYER, &created);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock was free while the handler ran, so the session may have stopped or the player
        // been added since; both are checked again.
        if (!running_)
            return;
        if (std::find(members_.begin(), members_.end(), player) == members_.end())
            members_.push_back(player);
        members = members_;
    }
    // A member taken over from the last host joins again: it is answered
    // alike, and told of the others.
    link_->send(player, wire::accept(DV_OK, desc.dwSessionType, desc.guidCT), true);
    tellMembers(members);
}

// Serves both a Leave message and the link's report of a departure. When both come for one player,
// the second finds no entry and returns, so the handler hears of it once.
void ServerCore::remove(DVID player)
{
    std::vector<DVID> members;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(members_.begin(), members_.end(), player);
        if (!running_ || it == members_.end())
            return;
        members_.erase(it);
        members = members_;
    }
    DVMSG_DELETEVOICEPLAYER deleted{sizeof(DVMSG_DELETEVOICEPLAYER), player, nullptr};
    notify(DVMSGID_DELETEVOICEPLAYER, &deleted);
    tellMembers(members);
}

void ServerCore::onMemberLeft(DVID player)
{
    remove(player);
}

// Each member gets the whole list, itself included. The callers pass a copy, so sending needs no
// lock.
void ServerCore::tellMembers(const std::vector<DVID>& members)
{
    const auto message = wire::members(members);
    for (DVID p : members)
        link_->send(p, message, true);
}

} // namespace platform::voice
