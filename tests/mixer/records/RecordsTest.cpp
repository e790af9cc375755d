// The node pool, session handle validation, chunk codes and the mixer's error class.
#include "mixer/MixRecords.h"

#include "platform/heap/Heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>

namespace {

TEST(NodePool, HandsOutAllHundredNodesThenNone) {
    InitNodePool();
    std::set<PlayNode*> taken;
    for (int i = 0; i < NODE_POOL_SIZE; ++i) {
        PlayNode* node = TakeNode();
        ASSERT_NE(node, nullptr) << "node " << i;
        // Holds only right after InitNodePool; once nodes have been given back, the order follows
        // the returns instead.
        EXPECT_EQ(node, &NodePool[i]) << "the free list starts in pool order";
        EXPECT_EQ(node->Next, nullptr);
        taken.insert(node);
    }
    EXPECT_EQ(taken.size(), std::size_t(NODE_POOL_SIZE));
    // An empty pool answers with null and leaves the list head null, so a caller has to check what
    // it takes.
    EXPECT_EQ(TakeNode(), nullptr);
    EXPECT_EQ(FreeNodes, nullptr);
}

TEST(NodePool, IsLastInFirstOut) {
    InitNodePool();
    PlayNode* nodes[NODE_POOL_SIZE];
    for (PlayNode*& node : nodes)
        node = TakeNode();
    // The loop above emptied the pool, so this node is the whole free list and the second take
    // below must find nothing.
    GiveBackNode(nodes[41]);
    EXPECT_EQ(TakeNode(), nodes[41]) << "the one node given back";
    EXPECT_EQ(TakeNode(), nullptr);

    GiveBackNode(nodes[3]);
    // Node 77 is returned after node 3 and so becomes the head: the takes give 77, then 3.
    GiveBackNode(nodes[77]);
    PlayNode* first = TakeNode();
    PlayNode* second = TakeNode();
    EXPECT_EQ(first, nodes[77]);
    EXPECT_EQ(second, nodes[3]);
    EXPECT_EQ(first->Next, nullptr) << "a taken node is unlinked";
}

TEST(NodePool, GivingBackNilChangesNothing) {
    InitNodePool();
    PlayNode* head = FreeNodes;
    // A null node must not be pushed: as the new head it would make the pool look empty and lose
    // the nodes behind it.
    GiveBackNode(nullptr);
    EXPECT_EQ(FreeNodes, head);
    EXPECT_EQ(TakeNode(), &NodePool[0]);
}

TEST(NodePool, RelinkingFreesWhateverWasTaken) {
    InitNodePool();
    for (int i = 0; i < 60; ++i)
        TakeNode();
    // A stale link to itself: if InitNodePool kept old links, the counting loop below would be
    // handed node 5 without end.
    NodePool[5].Next = &NodePool[5]; // left in some list
    InitNodePool();
    int count = 0;
    while (TakeNode() != nullptr)
        ++count;
    EXPECT_EQ(count, NODE_POOL_SIZE);
}

// A session record as creation leaves it, in memory from the local heap.
MixSession* MakeLiveSession() {
    // LPTR zero-fills the block, so all fields except the two marks start as zero or null.
    auto* session = static_cast<MixSession*>(LocalAlloc(LPTR, sizeof(MixSession)));
    session->HeadMagic = SESSION_MAGIC;
    session->TailMagic = SESSION_MAGIC;
    CurrentSession = session;
    return session;
}

// What closing does: the record is zero-filled, forgotten and freed.
void CloseSession(MixSession* session) {
    // Wiping before the free clears both marks; after LocalFree the record may no longer be
    // touched. The cast to void pointer tells the compiler that the raw overwrite is intended.
    std::memset(static_cast<void*>(session), 0, sizeof(MixSession));
    CurrentSession = nullptr;
    LocalFree(session);
}

// Passes only when validation throws EWaveMixError with exactly this message; a normal return is
// recorded as a failure.
void ExpectRefused(hMixSession handle) {
    try {
        ValidateSession(handle);
        ADD_FAILURE() << "handle accepted";
    } catch (const EWaveMixError& e) {
        EXPECT_EQ(e.Message(), "Invalid Session handle");
    }
}

TEST(ValidateSession, AcceptsTheLiveSession) {
    MixSession* session = MakeLiveSession();
    EXPECT_EQ(ValidateSession(session), session);
    EXPECT_EQ(CurrentSession, session);
    CloseSession(session);
}

TEST(ValidateSession, RefusesNil) {
    // With no session open, CurrentSession is null as well, so comparing the handle with it is not
    // enough: null would equal null.
    ExpectRefused(nullptr);
    MixSession* session = MakeLiveSession();
    ExpectRefused(nullptr);
    CloseSession(session);
}

TEST(ValidateSession, RefusesAClosedSessionWithoutReadingItsMemory) {
    // The address sanitizer run would report any read of the freed record.
    MixSession* session = MakeLiveSession();
    CloseSession(session);
    // The pointer still holds the old address, but CurrentSession is null, so the refusal has to
    // come from comparing addresses.
    ExpectRefused(session);
}

TEST(ValidateSession, RefusesARecordWhoseMarksAreBroken) {
    MixSession* session = MakeLiveSession();
    // One mark is broken at a time while the other is whole, which shows that both are checked.
    // Restoring them makes the same record valid again.
    session->TailMagic = 0x5433;
    ExpectRefused(session);
    session->TailMagic = SESSION_MAGIC;
    session->HeadMagic = 0;
    ExpectRefused(session);
    session->HeadMagic = SESSION_MAGIC;
    EXPECT_EQ(ValidateSession(session), session);
    CloseSession(session);
}

TEST(ValidateSession, RefusesAnyOtherRecordEvenWithBothMarks) {
    MixSession* live = MakeLiveSession();
    MixSession lookalike{};
    lookalike.HeadMagic = SESSION_MAGIC;
    lookalike.TailMagic = SESSION_MAGIC;
    ExpectRefused(&lookalike);
    CloseSession(live);
    // Repeated with no live session, so the refusal does not depend on another record being
    // current.
    ExpectRefused(&lookalike);
}

TEST(MakeFourCC, PacksTheFirstCharacterIntoTheLowestByte) {
    const char text[] = "WAVE";
    DWORD asRead = 0;
    std::memcpy(&asRead, text, 4); // the four bytes read as one little-endian number
    EXPECT_EQ(MakeFourCC('W', 'A', 'V', 'E'), asRead);
    // The first character 'd' is 0x64 and ends up lowest, the last 'a' is 0x61 and ends up
    // highest.
    static_assert(MakeFourCC('d', 'a', 't', 'a') == 0x61746164);
    static_assert(MakeFourCC('f', 'm', 't', ' ') == 0x20746D66);
    // Values above 0x7F must not be sign-extended: 0xFF widened as a negative number would fill
    // the upper bytes with ones.
    static_assert(MakeFourCC(0xFF, 0, 0, 0x80) == 0x800000FF);
}

TEST(EWaveMixError, IsAnExceptionCarryingItsBytesUnchanged) {
    // The hex escape ends at the 't', which is no hex digit, so it makes the single byte 0xB4.
    const std::string message = "The waveform device can\xB4t play this format";
    try {
        RaiseMixError(message);
    } catch (const Exception& e) {
        // Caught through the base class, then cast back, to show that handlers for either type
        // receive it.
        EXPECT_NE(dynamic_cast<const EWaveMixError*>(&e), nullptr);
        EXPECT_EQ(e.Message(), message);
        EXPECT_STREQ(e.what(), message.c_str());
        EXPECT_EQ(e.Message().size(), 42u) << "one byte for the accent, not two";
    }
}

} // namespace
