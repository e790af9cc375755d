#include "tests/support/MixerState.h"

#include "mixer/PlayPosition.h"
#include "platform/waveout/simple/ManualDevice.h"
#include <wavemix/platform/messages/Messages.h>

#include <algorithm>
#include <sstream>

namespace {

// The bounds are compared before the subtraction because the result indexes FSeen; -1 stands for a
// pointer outside the pool.
int NodeIndex(const PlayNode* node) {
    if (node < NodePool || node >= NodePool + NODE_POOL_SIZE)
        return -1;
    return static_cast<int>(node - NodePool);
}

// Joins its arguments left to right through one stream, so Text("node ", 3, " is") gives "node 3
// is".
template <class... Parts> std::string Text(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// Meant for a single Run: the errors pile up in FErrors and are not cleared between runs.
class Checker {
public:
    explicit Checker(const std::set<const MixWave*>* liveWaves) : FLiveWaves(liveWaves) {}

    // Without a session only DeviceOwner is looked at; the node lists and blocks are judged
    // against a session's fields and are left alone.
    std::vector<std::string> Run() {
        MixSession* session = CurrentSession;
        if (session != nullptr) {
            CheckSessionMarks(*session);
            CheckNodes(*session);
            CheckDevice(*session);
        } else if (DeviceOwner != nullptr) {
            Fail("DeviceOwner is set without a live session");
        }
        return FErrors;
    }

private:
    void Fail(std::string message) { FErrors.push_back(std::move(message)); }

    void CheckSessionMarks(const MixSession& s) {
        if (s.HeadMagic != SESSION_MAGIC || s.TailMagic != SESSION_MAGIC)
            Fail("the live session's marks are broken");
        // A null slot is an open channel with an empty queue, so it counts as open; only the
        // CHANNEL_CLOSED marker does not.
        int open = 0;
        for (PlayNode* slot : s.ChannelQueue)
            open += slot != CHANNEL_CLOSED ? 1 : 0;
        if (open != s.OpenChannelCount)
            Fail(Text("OpenChannelCount is ", s.OpenChannelCount, " with ", open, " slots open"));
    }

    // Counts node i as seen in `where`; false once the walk should stop.
    bool See(const PlayNode* node, const std::string& where) {
        int i = NodeIndex(node);
        // A foreign pointer has no place in FSeen and its Next cannot be followed, so the walk
        // stops here.
        if (i < 0) {
            Fail(Text(where, " holds a node outside the pool"));
            return false;
        }
        // The first visit reads 0 and passes, a second reads 1 and is reported. Since the counts
        // span all the lists, this catches a node shared by two of them as well as a list that
        // loops back on itself.
        if (FSeen[i]++ > 0) {
            Fail(Text("node ", i, " is in ", where, " and elsewhere too (or twice)"));
            return false;
        }
        return true;
    }

    void CheckPlay(const PlayNode& node, const std::string& where) {
        // The pointer is looked up before anything is read through it: a wave missing from the set
        // may already be freed, so the function returns before touching its header. Without a set
        // this test is skipped, and a null wave then passes unexamined.
        if (FLiveWaves != nullptr && FLiveWaves->count(node.Wave) == 0) {
            Fail(Text(where, " refers to a wave that is not live"));
            return;
        }
        if (node.Wave != nullptr &&
            (node.Data != reinterpret_cast<const BYTE*>(node.Wave->Header.lpData) ||
             node.Length != static_cast<LONG>(node.Wave->Header.dwBufferLength)))
            Fail(Text(where, " does not play its wave's samples"));
        // An empty play, ending where it starts, is accepted.
        if (node.EndPosition < node.StartPosition)
            Fail(Text(where, " ends (", node.EndPosition, ") before it starts (",
                      node.StartPosition, ")"));
    }

    // The order matters: the counts are cleared first, the free list, queues and held list add to
    // them, and the search for lost nodes comes last.
    void CheckNodes(const MixSession& s) {
        std::fill(std::begin(FSeen), std::end(FSeen), 0);
        int steps = 0;
        for (PlayNode* n = FreeNodes; n != nullptr && steps <= NODE_POOL_SIZE; n = n->Next, ++steps)
            if (!See(n, "the free list"))
                break;
        // A free list holding the whole pool leaves steps at exactly NODE_POOL_SIZE, so only a
        // larger count is an error.
        if (steps > NODE_POOL_SIZE)
            Fail("the free list does not end");

        for (int c = 0; c < MIX_CHANNELS; ++c) {
            PlayNode* first = s.ChannelQueue[c];
            // The marker is not a node and must be skipped before the walk reads through it.
            if (first == CHANNEL_CLOSED)
                continue;
            const std::string where = Text("channel ", c, "'s queue");
            const PlayNode* previous = nullptr;
            steps = 0;
            for (PlayNode* n = first; n != nullptr; n = n->Next, ++steps) {
                if (steps > NODE_POOL_SIZE) {
                    Fail(where + " does not end");
                    break;
                }
                if (!See(n, where))
                    break;
                CheckPlay(*n, where);
                if (n->Request.Channel != c)
                    Fail(Text(where, " holds a play of channel ", n->Request.Channel));
                // Gaps are allowed, overlaps are not: after a play ending at 200 the next may
                // start at 200 or 250, but not at 199.
                if (previous != nullptr && n->StartPosition < previous->EndPosition)
                    Fail(Text(where, ": a play starts at ", n->StartPosition,
                              " before the one ahead of it ends at ", previous->EndPosition));
                previous = n;
            }
        }

        // HeldRequests points at the last node of a ring, whose Next is the first. The walk starts
        // there and leaves after visiting the last one, so a ring of one node, linked to itself,
        // is visited once.
        if (PlayNode* last = s.HeldRequests; last != nullptr) {
            steps = 0;
            PlayNode* n = last->Next;
            for (;; n = n->Next, ++steps) {
                if (steps > NODE_POOL_SIZE) {
                    Fail("the held list does not close");
                    break;
                }
                if (n == nullptr) {
                    Fail("the held list is not circular");
                    break;
                }
                if (!See(n, "the held list"))
                    break;
                CheckPlay(*n, "the held list");
                if (n == last)
                    break;
            }
        }

        // A walk that was cut short leaves the nodes behind the break uncounted, so they can be
        // reported here as well as the fault that stopped it.
        for (int i = 0; i < NODE_POOL_SIZE; ++i)
            if (FSeen[i] == 0)
                Fail(Text("node ", i, " is in no list: lost"));
    }

    void CheckDevice(const MixSession& s) {
        const bool owner = DeviceOwner == &s;
        if (DeviceOwner != nullptr && !owner)
            Fail("DeviceOwner is not the live session");
        // Two records of the same fact, the session's own flag and the global owner, have to
        // agree.
        if ((s.DeviceAllocated == 1) != owner)
            Fail(Text("DeviceAllocated is ", int{s.DeviceAllocated}, " while the session ",
                      owner ? "holds" : "does not hold", " the device"));
        int blocks = 0;
        for (OutputBlock* b : OutputBlocks)
            blocks += b != nullptr ? 1 : 0;
        // With no owner everything must be gone, and the queue checks further down, which need the
        // blocks, do not apply.
        if (!owner) {
            if (blocks != 0)
                Fail(Text(blocks, " output blocks exist while the device is free"));
            if (s.WaveOut != nullptr || s.CallbackWindow != nullptr)
                Fail("a released session keeps its device or window");
            if (ManualDevice::IsInstalled() && ManualDevice::IsOpen())
                Fail("the device is open while no session holds it");
            if (DeviceQueueHead != nullptr || DeviceQueueTail != nullptr)
                Fail("the device queue is not empty while the device is free");
            return;
        }
        if (blocks != MAX_OUTPUT_BLOCKS)
            Fail(Text("the device is held with ", blocks, " output blocks"));
        if (s.WaveOut == nullptr || !IsWindow(s.CallbackWindow))
            Fail("the device is held without an open device or a live window");
        if (ManualDevice::IsInstalled() && !ManualDevice::IsOpen())
            Fail("the device is held but closed");
        // The code below reads through the first BlockCount entries of OutputBlocks, so it needs
        // them allocated and the count within the array.
        if (blocks != MAX_OUTPUT_BLOCKS || s.BlockCount < 2 || s.BlockCount > MAX_OUTPUT_BLOCKS)
            return;

        // Stays empty when the manual device is not installed; the comparisons with the device
        // then have nothing to test.
        std::vector<WAVEHDR*> atDevice;
        if (ManualDevice::IsInstalled())
            atDevice = ManualDevice::Queue();
        std::vector<const OutputBlock*> queue;
        const OutputBlock* last = nullptr;
        int steps = 0;
        for (OutputBlock* b = DeviceQueueHead; b != nullptr; b = b->Next, ++steps) {
            if (steps >= MAX_OUTPUT_BLOCKS) {
                Fail("the device queue does not end: it loops");
                break;
            }
            // The pointer is matched against the known blocks before its fields are read; its
            // offset also gives the block number for the messages.
            const auto used = std::find(OutputBlocks, OutputBlocks + s.BlockCount, b);
            if (used == OutputBlocks + s.BlockCount) {
                Fail("the device queue holds a block that is not one of the blocks in use");
                break;
            }
            // Keeps the blocks in the vector distinct, which the sum with the free blocks relies
            // on.
            if (std::find(queue.begin(), queue.end(), b) != queue.end()) {
                Fail("a block is twice in the device queue");
                break;
            }
            if (b->Free != 0)
                Fail(Text("block ", used - OutputBlocks, " is in the device queue and free"));
            // A block the device has finished is marked WHDR_DONE and may linger in the queue, so
            // being absent from the device is wrong only without that mark.
            const bool played = (b->Header.dwFlags & WHDR_DONE) != 0;
            const bool playing =
                std::find(atDevice.begin(), atDevice.end(), &b->Header) != atDevice.end();
            if (ManualDevice::IsInstalled() && !played && !playing)
                Fail(Text("block ", used - OutputBlocks,
                          " is in the device queue but was never written"));
            if (last != nullptr && b->StartPosition <= last->StartPosition)
                Fail(Text("the device queue is out of stream order: ", last->StartPosition,
                          " then ", b->StartPosition));
            queue.push_back(b);
            last = b;
        }
        // For an empty queue last is null, so the tail must be null too.
        if (last != DeviceQueueTail)
            Fail("DeviceQueueTail is not the last block of the device queue");
        int free = 0;
        for (int i = 0; i < s.BlockCount; ++i)
            free += OutputBlocks[i]->Free == 1 ? 1 : 0;
        // With a BlockCount of 4 and one block queued, three must be free; a block that is neither
        // makes the sum fall short.
        if (free + static_cast<int>(queue.size()) != s.BlockCount)
            Fail(Text(free, " free blocks and ", queue.size(), " queued blocks, but BlockCount is ",
                      s.BlockCount));
        // The device knows a block only by its WAVEHDR, so the match is by the address of the
        // header inside the block.
        for (WAVEHDR* h : atDevice) {
            bool known = false;
            for (const OutputBlock* b : queue)
                known = known || &b->Header == h;
            if (!known)
                Fail("a block at the device is not in the device queue: it could be mixed "
                     "into while it plays");
        }
    }

    // Borrowed from the caller, and null when the waves' lifetimes are not to be checked.
    const std::set<const MixWave*>* FLiveWaves;
    int FSeen[NODE_POOL_SIZE] = {};
    std::vector<std::string> FErrors;
};

} // namespace

std::vector<std::string> MixerStateErrors(const std::set<const MixWave*>* liveWaves) {
    return Checker(liveWaves).Run();
}

std::string DescribeMixerState(const std::set<const MixWave*>* liveWaves) {
    std::string text;
    for (const std::string& e : MixerStateErrors(liveWaves))
        text += e + "\n";
    return text;
}

std::vector<std::string> MixerIdleErrors() {
    std::vector<std::string> errors;
    if (CurrentSession != nullptr)
        errors.push_back("a session is still live");
    if (DeviceOwner != nullptr)
        errors.push_back("DeviceOwner is still set");
    // One message is enough however many blocks remain.
    for (OutputBlock* b : OutputBlocks)
        if (b != nullptr) {
            errors.push_back("an output block is still allocated");
            break;
        }
    if (DeviceQueueHead != nullptr || DeviceQueueTail != nullptr)
        errors.push_back("the device queue is not empty");
    if (ManualDevice::IsInstalled() && ManualDevice::IsOpen())
        errors.push_back("the device is still open");
    return errors;
}

std::vector<std::string> StreamInStep::Check(bool restarted) {
    std::vector<std::string> errors;
    MixSession* session = CurrentSession;
    if (session == nullptr) {
        // Forgets the last position, so a later session may begin at any point of the stream.
        FKnown = false;
        return errors;
    }
    // Released, nothing plays; the claim carries the positions on.
    if (DeviceOwner != session || !ManualDevice::IsInstalled() || !ManualDevice::IsOpen())
        return errors;

    const std::vector<WAVEHDR*> atDevice = ManualDevice::Queue();
    LONG next = session->MixPosition;
    if (!atDevice.empty()) {
        DWORD queued = 0;
        const OutputBlock* previous = nullptr;
        const OutputBlock* head = nullptr;
        for (WAVEHDR* h : atDevice) {
            queued += h->dwBufferLength;
            const OutputBlock* block = nullptr;
            for (const OutputBlock* b : OutputBlocks)
                if (b != nullptr && &b->Header == h)
                    block = b;
            if (block == nullptr) {
                errors.push_back("a block at the device is none of the output blocks");
                return errors;
            }
            // With a BlockLength of 1000, a block starting at 5000 must be followed by one at 6000
            // or later.
            if (previous != nullptr &&
                block->StartPosition < previous->StartPosition + session->BlockLength)
                errors.push_back(Text("the blocks at the device overlap in the stream: ",
                                      previous->StartPosition, " then ", block->StartPosition));
            if (head == nullptr)
                head = block;
            previous = block;
        }
        // The bytes handed over less those still queued are the bytes played. Two blocks of 1000
        // bytes, the first starting at 5000, with 1700 bytes left, give 5000 + 300 = 5300.
        next = head->StartPosition + static_cast<LONG>(queued - ManualDevice::QueuedBytes());
    }
    const LONG told = GetPlayPosition(POSITION_FROM_DEVICE);
    if (told != next)
        errors.push_back(
            Text("the device plays stream position ", next, " but its position tells ", told));
    // Standing still is fine: after 5300, another 5300 passes and 5200 is reported.
    if (FKnown && !restarted && next < FNext)
        errors.push_back(Text("the device plays stream position ", next, " again, after ", FNext,
                              ": heard twice"));
    // Recorded even after an error, so one step back is reported once and later calls measure from
    // the new position.
    FKnown = true;
    FNext = next;
    return errors;
}
