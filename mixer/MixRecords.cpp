#include "mixer/MixRecords.h"

namespace wavemix {

MixSession* CurrentSession = nullptr;
std::thread::id SessionThread;
std::vector<MixWave*> LoadedWaves;
MixSession* DeviceOwner = nullptr;
OutputBlock* OutputBlocks[MAX_OUTPUT_BLOCKS] = {};
OutputBlock* DeviceQueueHead = nullptr;
OutputBlock* DeviceQueueTail = nullptr;
PlayNode NodePool[NODE_POOL_SIZE] = {};
PlayNode* FreeNodes = nullptr;

void InitNodePool() {
    for (int i = 0; i < NODE_POOL_SIZE - 1; ++i)
        NodePool[i].Next = &NodePool[i + 1];
    NodePool[NODE_POOL_SIZE - 1].Next = nullptr;
    FreeNodes = &NodePool[0];
}

PlayNode* TakeNode() {
    PlayNode* node = FreeNodes;
    if (node == nullptr)
        return nullptr;
    FreeNodes = node->Next;
    node->Next = nullptr;
    return node;
}

void GiveBackNode(PlayNode* node) {
    if (node == nullptr)
        return;
    node->Next = FreeNodes;
    FreeNodes = node;
}

MixSession* ValidateSession(hMixSession handle) {
    // The session's records are used without locks: a call from elsewhere is refused before it
    // reads any of them.
    if (SessionThread != std::thread::id{} && SessionThread != std::this_thread::get_id())
        RaiseMixError("The session belongs to another thread");
    // Only one session lives at a time and it is CurrentSession; any other address may be freed
    // memory, so it is refused before a byte of it is read.
    if (handle == nullptr || handle != CurrentSession || handle->HeadMagic != SESSION_MAGIC ||
        handle->TailMagic != SESSION_MAGIC)
        RaiseMixError("Invalid Session handle");
    return handle;
}

void ValidateWave(const MixWave* wave) {
    for (const MixWave* loaded : LoadedWaves)
        if (loaded == wave)
            return;
    RaiseMixError("The wave is not loaded in this session");
}

void RaiseMixError(std::string message) {
    throw EWaveMixError(std::move(message));
}

} // namespace wavemix
