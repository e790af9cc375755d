// Freeing a wave: its queued plays and held requests go, every other play stays as it was.
#include "LoadSession.h"

#include <vector>

namespace {

// Builds the channel queues and the held list by hand, so a test knows each node's address and can
// compare it after the free without going through a play request.
class FreeWave : public LoadSessionTest {
protected:
    void SetUp() override {
        LoadSessionTest::SetUp();
        A = Open(WaveFixture("pcm_1ch_8bit_11025.wav"));
        B = Open(WaveFixture("pcm_1ch_8bit_8000.wav"));
    }
    void TearDown() override {
        // Only B is freed here: a test frees A itself, and sets B to nullptr when it frees B too.
        // It must happen before the base TearDown, while Session can still be used.
        if (B != nullptr)
            WaveMixFreeWave(Session, B);
        LoadSessionTest::TearDown();
    }

    // Queues a play of wave on channel from start, as placing a request leaves it.
    PlayNode* Queue(int channel, MixWave* wave, LONG start) {
        // Next is not written below, so the end of the queue relies on TakeNode handing out a node
        // whose Next is null.
        PlayNode* node = TakeNode();
        node->Wave = wave;
        node->Length = static_cast<LONG>(wave->Header.dwBufferLength);
        node->Data = reinterpret_cast<BYTE*>(wave->Header.lpData);
        node->StartPosition = start;
        // The end is exclusive: 1000 bytes queued from 800 end at 1800, where the following play
        // may start.
        node->EndPosition = start + node->Length;
        PlayNode** link = &Session->ChannelQueue[channel];
        // CHANNEL_CLOSED is a marker and not a node. It has to become null before the walk, which
        // would otherwise follow it.
        if (*link == CHANNEL_CLOSED)
            *link = nullptr;
        while (*link != nullptr)
            link = &(*link)->Next;
        *link = node;
        return node;
    }

    // Appends a held request, as a request with PLAY_HOLD leaves it.
    PlayNode* Hold(MixWave* wave) {
        PlayNode* node = TakeNode();
        node->Wave = wave;
        // HeldRequests points at the last node of a ring whose Next is the first, so appending
        // needs no walk. It is taken by reference so that the assignment below moves the session's
        // own pointer.
        PlayNode*& last = Session->HeldRequests;
        // A lone node points at itself. Otherwise the new node must take over the first one before
        // last->Next is overwritten, or the ring loses its start.
        node->Next = last == nullptr ? node : last->Next;
        if (last != nullptr)
            last->Next = node;
        last = node;
        return node;
    }

    std::vector<PlayNode*> QueueOf(int channel) {
        std::vector<PlayNode*> nodes;
        // Works on an open channel only: CHANNEL_CLOSED is not null and would be followed as a
        // node.
        for (PlayNode* n = Session->ChannelQueue[channel]; n != nullptr; n = n->Next)
            nodes.push_back(n);
        return nodes;
    }

    std::vector<PlayNode*> Held() {
        std::vector<PlayNode*> nodes;
        if (PlayNode* last = Session->HeldRequests) {
            // Starting from the last node and stepping first lists the requests oldest first. The
            // size limit ends the walk on a damaged ring that never returns to its last node.
            PlayNode* n = last;
            do {
                n = n->Next;
                nodes.push_back(n);
            } while (n != last && nodes.size() <= NODE_POOL_SIZE);
        }
        return nodes;
    }

    static int FreeNodeCount() {
        int count = 0;
        // The limit lets a cyclic list stop at NODE_POOL_SIZE + 1, a count no intact pool can
        // give.
        for (PlayNode* n = FreeNodes; n != nullptr && count <= NODE_POOL_SIZE; n = n->Next)
            ++count;
        return count;
    }

    MixWave* A = nullptr;
    MixWave* B = nullptr;
};

TEST_F(FreeWave, DropsTheWavesPlaysFromEveryChannelAndKeepsTheRest) {
    // Channel 0 holds B A A B A, so A goes from two neighbouring places and from the tail. Channel
    // 5 loses its head, channel 7 has nothing to lose.
    PlayNode* b1 = Queue(0, B, 0);
    Queue(0, A, 800);
    Queue(0, A, 1800);
    PlayNode* b2 = Queue(0, B, 2800);
    Queue(0, A, 3600);
    Queue(5, A, 0);
    PlayNode* b3 = Queue(5, B, 1000);
    PlayNode* b4 = Queue(7, B, 0);
    Session->ChannelQueue[3] = nullptr; // open and empty
    // Counted after the queueing, which takes nodes itself. A then has three plays on channel 0
    // and one on channel 5, hence the four expected back.
    const int free = FreeNodeCount();

    WaveMixFreeWave(Session, A);
    A = nullptr;
    EXPECT_EQ(QueueOf(0), (std::vector<PlayNode*>{b1, b2}));
    EXPECT_EQ(b1->StartPosition, 0);
    // The positions are absolute: b2 still starts at 2800, and the gap from 800 that A's plays
    // leave is not closed up.
    EXPECT_EQ(b2->StartPosition, 2800);
    EXPECT_EQ(QueueOf(5), (std::vector<PlayNode*>{b3}));
    EXPECT_EQ(Session->ChannelQueue[5], b3) << "the slot takes the successor of its first node";
    EXPECT_EQ(QueueOf(7), (std::vector<PlayNode*>{b4}));
    EXPECT_EQ(Session->ChannelQueue[3], nullptr);
    EXPECT_EQ(Session->ChannelQueue[1], CHANNEL_CLOSED);
    EXPECT_EQ(FreeNodeCount(), free + 4) << "the four plays went back to the pool";
}

TEST_F(FreeWave, DropsTheWavesHeldRequestsSoThatTheyAreNeverPlaced) {
    // A stands first, in the middle and last. Since the session points at the last node, that
    // pointer must move back to b2 when the node goes.
    Hold(A);
    PlayNode* b1 = Hold(B);
    Hold(A);
    PlayNode* b2 = Hold(B);
    Hold(A);
    const int free = FreeNodeCount();

    WaveMixFreeWave(Session, A);
    A = nullptr;
    EXPECT_EQ(Held(), (std::vector<PlayNode*>{b1, b2}));
    EXPECT_EQ(Session->HeldRequests, b2) << "the last kept request is the list's last";
    EXPECT_EQ(FreeNodeCount(), free + 3);

    WaveMixFreeWave(Session, B);
    // Keeps TearDown from freeing B a second time.
    B = nullptr;
    EXPECT_EQ(Session->HeldRequests, nullptr);
    EXPECT_EQ(FreeNodeCount(), NODE_POOL_SIZE);
}

TEST_F(FreeWave, ANilWaveIsRefusedAndChangesNothing) {
    PlayNode* a = Queue(2, A, 0);
    PlayNode* h = Hold(A);
    try {
        WaveMixFreeWave(Session, nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const EWaveMixError& e) {
        EXPECT_EQ(e.Message(), "The given pointer was not valid");
    }
    EXPECT_EQ(QueueOf(2), (std::vector<PlayNode*>{a}));
    EXPECT_EQ(Held(), (std::vector<PlayNode*>{h}));
    WaveMixFreeWave(Session, A);
}

TEST_F(FreeWave, AnInvalidHandleIsRefusedAndTheWaveStays) {
    PlayNode* a = Queue(2, A, 0);
    // Session + 1 is not null, so a check for null alone would let it through.
    for (hMixSession handle : {static_cast<hMixSession>(nullptr), Session + 1}) {
        try {
            WaveMixFreeWave(handle, A);
            ADD_FAILURE() << "accepted";
        } catch (const EWaveMixError& e) {
            EXPECT_EQ(e.Message(), "Invalid Session handle");
        }
    }
    EXPECT_EQ(QueueOf(2), (std::vector<PlayNode*>{a}));
    EXPECT_EQ(a->Wave, A);
    WaveMixFreeWave(Session, A);
}

} // namespace
