#pragma once
// The play record and its file "my.dat": five text lines (a memo, the start count and three
// integers kept for whoever wrote them), each ended by CR LF.
#include <wavemix/platform/base/Types.h>

#include <string>

struct tmy {
    std::string memo; // first line, bytes as read (no CR, no Ctrl-Z)
    LONG runs = 0;    // starts of the toy
    LONG keep1 = 0;   // the three below are written back as read
    LONG keep2 = 0;
    LONG keep3 = 0;
    bool operator==(const tmy&) const = default;
};

// Fills `my` from the file `fileName`. A missing or unreadable file, or one that is not a plain
// file (a folder, a FIFO: the open never waits), raises EInOutError before any field changes; a
// number line that holds no valid signed 32-bit number raises EInOutError with the fields before
// it already read and the ones after it untouched. A file that ends early gives empty text and
// zeros, without error. Only the memo is held whole, up to 1 MiB (a longer first line is a
// damaged record and raises EInOutError before any field changes); of each number line at most
// 32 bytes are kept.
void ReadPlayRecord(tmy& my, const std::string& fileName);

// Replaces the content of the file `fileName` with `my`, raising EInOutError on failure, as
// every file of the programs is replaced (platform/files/SafeWrite.h): through a link, keeping
// owner, group, links and mode, and leaving the old record whole when the write fails. A record
// nobody may write stays unwritten (for root too). Where "my.dat" is no plain file (a FIFO, a
// device, also behind a link) a plain record takes its place; a folder is an error.
void WritePlayRecord(const tmy& my, const std::string& fileName);
