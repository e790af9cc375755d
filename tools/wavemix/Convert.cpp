#include "tools/wavemix/Commands.h"
#include "tools/wavemix/Interrupt.h"
#include "tools/wavemix/Session.h"
#include "tools/wavemix/WaveFile.h"

int RunConvert(const CommandLine& line) {
    if (line.operands.size() != 2)
        throw UsageError("convert needs IN and OUT");
    CheckOutputWritable(line.operands[1]);
    InterruptGuard guard;
    OfflineDevice device;
    ToolSession session(line.format);
    PCMWAVEFORMAT output = OfflineSessionFormat(session.Handle());
    MixWave* wave = session.Load(line.operands[0]);
    if (InterruptRequested())
        throw Interrupted{};
    // The samples are in memory before OUT is touched, so IN and OUT may be the same file.
    WaveWriter writer(line.operands[1], output);
    writer.Append(wave->Header.lpData, wave->Header.dwBufferLength);
    // A signal during the write leaves OUT as it was; the temporary file goes with the writer.
    if (InterruptRequested())
        throw Interrupted{};
    writer.Commit();
    return 0;
}
