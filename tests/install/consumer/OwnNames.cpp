// The program's own functions, named and typed as the mixer names some of its insides. They
// link beside libwavemix.a, and the mixer, shared or static, never calls them.
struct OutputBlock {
    int unused;
};

namespace {
int calls = 0;
}

void OpenDevice() {
    ++calls;
}

void Sleep(unsigned int) {
    ++calls;
}

bool MixBlock(OutputBlock*, bool) {
    ++calls;
    return false;
}

int OwnNameCalls() {
    return calls;
}
