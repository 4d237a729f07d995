// The object operations: host objects the plug-in creates and places, the
// pilot's aircraft, radios and the messages to its systems.
#include "host/host_helpers.h"
#include "host/host_ops.h"

#include <cstdio>
#include <strings.h>

namespace host {

// --- Objects ----------------------------------------------------------------

ObjectRecord* opCreateObject(const char* modelFile)
{
    StandInHost::Impl* d = currentState();
    if (!d || !modelFile)
        return nullptr;
    const std::string name = modelFile;
    {
        Lock lock(d->mutex);
        // Each requested name is noted before the checks, so refused requests are listed too.
        d->objectRequests.push_back(name);
    }
    // The name must start with "cvdat" in any case and then a slash of either kind, as in
    // "CVDAT\x.obj". The length test comes first so that name[5] exists.
    if (name.size() < 6 || strncasecmp(name.c_str(), "cvdat", 5) != 0 || (name[5] != '\\' && name[5] != '/'))
        return nullptr;
    // The file is looked for without the lock, which is taken again only once there is something
    // to add.
    if (resolveDataFile(d->options.dataDir, name).empty())
        return nullptr;
    Lock lock(d->mutex);
    auto record = std::make_unique<ObjectRecord>();
    // The running number makes each reference, and so its key in `objectStates`, different from
    // those created before; it is raised under the lock.
    record->ref = {{'obj ', d->nextObjectId++, 0}};
    // A long name is cut to fit the record, while the state below keeps it whole.
    std::snprintf(record->modelFile, sizeof record->modelFile, "%s", name.c_str());
    // `objects` keeps the address of this state, so `objectStates` must be a container that does
    // not move its elements when others are added.
    ObjectState& state = d->objectStates[objectKey(record->ref)];
    state.modelFile = name;
    d->objects.push_back({std::move(record), &state});
    // The host owns the record. The plug-in's pointer is good until opDestroyObject erases the
    // entry.
    return d->objects.back().record.get();
}

void opDestroyObject(ObjectRecord* object)
{
    StandInHost::Impl* d = currentState();
    if (!d || !object)
        return;
    Lock lock(d->mutex);
    // The pointer is only compared until a match is found, so an unknown one is refused without
    // being read.
    for (auto it = d->objects.begin(); it != d->objects.end(); ++it)
        if (it->record.get() == object) {
            // The state goes first: its key is read from the record, which the next line destroys.
            d->objectStates.erase(objectKey(object->ref));
            d->objects.erase(it);
            return;
        }
    d->print("host: DestroyObject of an unknown object refused");
}

namespace {

// Runs f(object state) under the lock; `create` makes the state of a
// reference seen for the first time.
template <class F> void withObject(const ObjectRef* ref, bool create, F f)
{
    StandInHost::Impl* d = currentState();
    if (!d || !ref)
        return;
    // `f` runs with the lock held, so it must not take the lock again or call an operation that
    // does.
    Lock lock(d->mutex);
    auto it = d->objectStates.find(objectKey(*ref));
    if (it == d->objectStates.end()) {
        // The getters pass false: asking about an unknown reference adds no state and leaves the
        // caller's default standing.
        if (!create)
            return;
        it = d->objectStates.emplace(objectKey(*ref), ObjectState{}).first;
    }
    f(it->second);
}

} // namespace

void opSetObjectNames(const ObjectRef* object, const char* name, const char* label)
{
    withObject(object, true, [&](ObjectState& o) {
        o.name = str(name);
        o.label = str(label);
    });
}

// The reference is a constant, so this needs neither the lock nor a running host.
void opGetUserObject(ObjectRef* object)
{
    if (object)
        *object = kUserObjectRef;
}

int opIsUserObjectReady()
{
    StandInHost::Impl* d = currentState();
    if (!d)
        return 0;
    Lock lock(d->mutex);
    return d->user.ready ? 1 : 0;
}

void opGetObjectPosition(const ObjectRef* object, Position* p)
{
    // The result is zeroed before the lookup, so an unknown object, or no host at all, reads as
    // zeros and not as whatever the caller had there. The other getters do the same.
    if (!p)
        return;
    *p = {};
    withObject(object, false, [&](ObjectState& o) { *p = o.position; });
}

void opSetObjectPosition(const ObjectRef* object, const Position* p)
{
    if (p)
        withObject(object, true, [&](ObjectState& o) { o.position = *p; });
}

void opGetObjectOrientation(const ObjectRef* object, Vector3* v)
{
    if (!v)
        return;
    *v = {};
    withObject(object, false, [&](ObjectState& o) { *v = o.orientation; });
}

void opSetObjectOrientation(const ObjectRef* object, const Vector3* v)
{
    if (v)
        withObject(object, true, [&](ObjectState& o) { o.orientation = *v; });
}

void opGetObjectVelocity(const ObjectRef* object, Vector3* v)
{
    if (!v)
        return;
    *v = {};
    withObject(object, false, [&](ObjectState& o) { *v = o.velocity; });
}

void opSetObjectVelocity(const ObjectRef* object, const Vector3* v)
{
    if (v)
        withObject(object, true, [&](ObjectState& o) {
            o.velocity = *v;
            // `motion` notes which of velocity, world velocity and speed was set last. Each setter
            // stores its own field and leaves the other two as they were, so `motion` tells which
            // one is current.
            o.motion = ObjectState::Motion::Velocity;
        });
}

void opSetObjectWorldVelocity(const ObjectRef* object, const Vector3* v)
{
    if (v)
        withObject(object, true, [&](ObjectState& o) {
            // Kept apart from `velocity`, so opGetObjectVelocity does not return what is set here.
            o.worldVelocity = *v;
            o.motion = ObjectState::Motion::WorldVelocity;
        });
}

void opGetObjectSpeed(const ObjectRef* object, SpeedRecord* speed)
{
    if (!speed)
        return;
    *speed = {};
    // Only the first value is filled in; the rest of the record stays zero.
    withObject(object, false, [&](ObjectState& o) { speed->value[0] = o.speed; });
}

void opSetObjectSpeed(const ObjectRef* object, float feetPerSecond)
{
    withObject(object, true, [&](ObjectState& o) {
        o.speed = feetPerSecond;
        o.motion = ObjectState::Motion::Speed;
    });
}

double opGetRadioValue(const ObjectRef* object, int kind, int unit, int)
{
    double value = 0;
    withObject(object, false, [&](ObjectState& o) {
        // find is used because [] would add an entry for a radio that was merely asked about. One
        // never set reads 0.
        if (auto it = o.radios.find({kind, unit}); it != o.radios.end())
            value = it->second;
    });
    return value;
}

void opSetRadioValue(const ObjectRef* object, int kind, int unit, double value)
{
    // Kind and unit together form the key, so the same unit number under two kinds is two separate
    // values.
    withObject(object, true, [&](ObjectState& o) { o.radios[{kind, unit}] = value; });
}

// The transponder is the one system that answers: 'getd' of 'mode' or
// 'rply', addressed by its group tag or by the receiver it handed out.
// Messages for anything else come back untouched (receiver still 0).
void opSendMessage(Message* message)
{
    StandInHost::Impl* d = currentState();
    if (!d || !message || message->id != 'getd')
        return;
    constexpr std::uint32_t kTransponderReceiver = 0x7870;
    Lock lock(d->mutex);
    // Either address is enough. A first message comes by group and gets the receiver filled in;
    // later ones can use that receiver alone.
    if (message->group != d->user.transponderGroup && message->receiver != kTransponderReceiver)
        return;
    message->receiver = kTransponderReceiver;
    // Any other data tag is answered with 0, and its receiver is still filled in.
    const int value = message->dataTag == 'mode'   ? d->user.transponderMode
                      : message->dataTag == 'rply' ? d->user.transponderReply
                                                   : 0;
    // The sender's type picks the field: a mode of 3 comes back as 3.0 in `realValue` for 'real',
    // and as 3 in `intValue` for every other type.
    if (message->type == 'real')
        message->realValue = value;
    else
        message->intValue = value;
}

} // namespace host
