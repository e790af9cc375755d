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
// zeros, without error. Only the memo is held whole; of each number line at most 32 bytes are
// kept.
void ReadPlayRecord(tmy& my, const std::string& fileName);

// Replaces the content of the file `fileName` with `my`, raising EInOutError on failure. As a
// rule the content goes to a temporary file in the same folder first, is flushed to the disk and
// then renamed over the old file, so a failure leaves the previous record whole. Only the
// content changes, as with a rewrite in place: an existing record keeps its permissions, and a
// link keeps pointing at the file that gets the new content (made if it is not there yet). A
// record with other links, one of another owner, a device, and a record beside which no
// temporary file can be made are rewritten in place.
void WritePlayRecord(const tmy& my, const std::string& fileName);
