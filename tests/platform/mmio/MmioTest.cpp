/*
 * Builds small RIFF images as byte strings and checks what the mmio calls make of them. The string
 * helpers nest to form chunks, forms and whole files, and a table pairs each image with the
 * outcome a wave loader should reach. The parameterized suite runs one loader walk over that table
 * from a memory block and from a temporary file, first on the images as built, then on shortened
 * copies and copies with four bytes overwritten. The later tests call the mmio functions directly
 * and check positions, bytes and error codes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/mmio/Mmio.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Writes the low byte first on any host, as RIFF sizes need: 11025 is 0x2B11 and becomes 11 2B 00
// 00.
std::string Le32(DWORD v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A chunk whose size field says declared, holding data, with a pad byte after odd data.
std::string ChunkSized(std::string_view id, DWORD declared, std::string_view data,
                       bool pad = true) {
    std::string s = std::string(id) + Le32(declared) + std::string(data);
    if (pad && data.size() % 2 == 1)
        s += '\0';
    return s;
}

std::string Chunk(std::string_view id, std::string_view data, bool pad = true) {
    return ChunkSized(id, static_cast<DWORD>(data.size()), data, pad);
}

std::string Form(std::string_view id, std::string_view type, std::string_view body) {
    return Chunk(id, std::string(type) + std::string(body));
}

std::string Riff(std::string_view body) {
    return Form("RIFF", "WAVE", body);
}

// The s suffix keeps the zero bytes, which a plain C string would end at. Two 4-byte literals and
// two Le32 values make 16 bytes, so Fmt is 24 with its header. Pcm must stay above Fmt, since
// these globals are initialized in the order they are written.
const std::string Pcm = "\x01\x00\x01\x00"s + Le32(11025) + Le32(11025) + "\x01\x00\x08\x00"s;
const std::string Fmt = Chunk("fmt ", Pcm);
const std::string Samples = "\x80\x81\x7f\x90\x10"s; // odd: a pad byte follows

struct Outcome {
    std::string failure; // empty, or where the walk stopped
    std::string format;
    std::string data;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.failure == b.failure && a.format == b.format && a.data == b.data;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{" << (o.failure.empty() ? "ok" : o.failure) << ", " << o.format.size()
              << " format bytes, " << o.data.size() << " data bytes}";
}

// The walk a wave loader makes: RIFF "WAVE", then "fmt " and its first 16 bytes, then "data"
// after it. Reads at most 1 MiB of data, which is more than any image here holds.
Outcome LoaderWalk(HMMIO h) {
    Outcome out;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != 0)
        return {"riff", "", ""};
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) != 0)
        return {"fmt", "", ""};
    out.format.resize(16);
    LONG n = mmioRead(h, out.format.data(), 16);
    // A failed read returns -1, which is clamped to 0 so that resize does not get a huge unsigned
    // length.
    out.format.resize(static_cast<std::size_t>(std::max<LONG>(n, 0)));
    if (n != 16)
        return {"fmt read", out.format, ""};
    // Moves to the end of the chunk whatever was read of it. A chunk of 18 bytes has 2 left to
    // skip, while one of 4 bytes was overread by 12 and needs a step back, or the next search
    // would start in the wrong place.
    if (mmioAscend(h, &fmt, 0) != 0)
        return {"ascend", out.format, ""};
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) != 0)
        return {"data", out.format, ""};
    // The cap comes before the cast because a size such as 0xFFFFFFFF would turn into a negative
    // LONG. It also bounds the allocation at 1048576 bytes when the size field is absurd.
    LONG want = static_cast<LONG>(std::min<DWORD>(data.cksize, 1u << 20));
    out.data.resize(static_cast<std::size_t>(want));
    n = mmioRead(h, out.data.data(), want);
    out.data.resize(static_cast<std::size_t>(std::max<LONG>(n, 0)));
    // Compared with the size in the chunk, not with the capped request, so a claim larger than the
    // source fails here while the bytes that were read are kept.
    if (static_cast<DWORD>(n) != data.cksize)
        out.failure = "data read";
    return out;
}

struct Image {
    const char* name;
    std::string bytes;
    Outcome expected;
};

std::vector<Image> Images() {
    // The subchunks take 12, 8 and 10 bytes with headers and pads, and the 4 of INFO make a size
    // of 34. The walk has to step over all of it as one chunk.
    const std::string list =
        Form("LIST", "INFO", Chunk("INAM", "odd") + Chunk("ICMT", "") + Chunk("ISFT", "x"));
    // In the short fmt case the 16-byte read takes 4 bytes of the chunk, then the next chunk's id,
    // its size and 0123. The truncated fmt image keeps 12 bytes of RIFF header, 8 of chunk header
    // and 10 of format. A RIFF claim of 4 + 24 ends right after Fmt, so the data chunk lies
    // outside the form. Where data claims 2^32-1, the read returns the 5 samples and the pad byte.
    return {
        {"plain", Riff(Fmt + Chunk("data", "\x80\x80\x81\x82"s)), {"", Pcm, "\x80\x80\x81\x82"s}},
        {"odd data with pad", Riff(Fmt + Chunk("data", Samples)), {"", Pcm, Samples}},
        {"odd data, no pad, at the end",
         Riff(Fmt + Chunk("data", Samples, false)),
         {"", Pcm, Samples}},
        {"odd chunk before fmt",
         Riff(Chunk("junk", "abc") + Fmt + Chunk("data", Samples)),
         {"", Pcm, Samples}},
        {"empty chunk before fmt",
         Riff(Chunk("JUNK", "") + Fmt + Chunk("data", Samples)),
         {"", Pcm, Samples}},
        {"nested LIST between",
         Riff(Fmt + list + Chunk("fact", "\x05\0\0\0"s) + Chunk("data", Samples)),
         {"", Pcm, Samples}},
        {"fmt of 18 bytes",
         Riff(Chunk("fmt ", Pcm + "\0\0"s) + Chunk("data", Samples)),
         {"", Pcm, Samples}},
        {"fmt of 17 bytes, padded",
         Riff(Chunk("fmt ", Pcm + "X") + Chunk("data", Samples)),
         {"", Pcm, Samples}},
        {"chunks after data",
         Riff(Fmt + Chunk("data", Samples) + Chunk("cue ", "1234")),
         {"", Pcm, Samples}},
        {"data before fmt", Riff(Chunk("data", Samples) + Fmt), {"data", Pcm, ""}},
        {"no data", Riff(Fmt + list), {"data", Pcm, ""}},
        {"no fmt", Riff(Chunk("data", Samples)), {"fmt", "", ""}},
        {"other form type", Form("RIFF", "AVI ", Fmt + Chunk("data", Samples)), {"riff", "", ""}},
        {"LIST WAVE is not RIFF",
         Form("LIST", "WAVE", Fmt + Chunk("data", Samples)),
         {"riff", "", ""}},
        {"second RIFF is the WAVE",
         Form("RIFF", "RMID", "abc") + Riff(Fmt + Chunk("data", Samples)),
         {"", Pcm, Samples}},
        {"empty source", "", {"riff", "", ""}},
        {"seven bytes", "RIFF\x04\0\0"s, {"riff", "", ""}},
        {"RIFF header without form type", "RIFF\x04\0\0\0WAV"s, {"riff", "", ""}},
        {"truncated data",
         Riff(Fmt + ChunkSized("data", 100, "0123456789")),
         {"data read", Pcm, "0123456789"}},
        {"truncated fmt",
         Riff(ChunkSized("fmt ", 16, Pcm.substr(0, 10))).substr(0, 12 + 8 + 10),
         {"fmt read", Pcm.substr(0, 10), ""}},
        {"short fmt chunk: the read runs on",
         Riff(ChunkSized("fmt ", 4, Pcm.substr(0, 4)) + Chunk("data", "0123456789ABCDEF")),
         {"", Pcm.substr(0, 4) + "data" + Le32(16) + "0123", "0123456789ABCDEF"}},
        {"overrunning chunk between",
         Riff(Fmt + ChunkSized("junk", 0xFFFFFFF0u, "xx") + Chunk("data", Samples)),
         {"data", Pcm, ""}},
        {"size 2^32-1 between",
         Riff(Fmt + ChunkSized("junk", 0xFFFFFFFFu, "") + Chunk("data", Samples)),
         {"data", Pcm, ""}},
        {"size 2^31 between",
         Riff(Fmt + ChunkSized("junk", 0x80000000u, "") + Chunk("data", Samples)),
         {"data", Pcm, ""}},
        {"RIFF claims 2^32-1",
         "RIFF"s + Le32(0xFFFFFFFFu) + "WAVE" + Fmt + Chunk("data", Samples),
         {"", Pcm, Samples}},
        {"RIFF claims less than it holds",
         "RIFF"s + Le32(4 + 24) + "WAVE" + Fmt + Chunk("data", Samples),
         {"data", Pcm, ""}},
        {"data claims 2^32-1",
         Riff(Fmt + ChunkSized("data", 0xFFFFFFFFu, Samples)),
         {"data read", Pcm, Samples + '\0'}},
    };
}

enum class Source { Memory, File };

// Opens bytes either as a memory image held in a block of exactly its size (so that a read
// past its end is caught by the sanitizers) or as a temporary file.
class OpenedImage {
public:
    OpenedImage(const std::string& bytes, Source source) {
        if (source == Source::Memory) {
            copy.reset(new char[std::max<std::size_t>(bytes.size(), 1)]);
            std::copy(bytes.begin(), bytes.end(), copy.get());
            MMIOINFO info{};
            info.fccIOProc = FOURCC_MEM;
            // An empty image is a null buffer of size 0, and that must still open; the open test
            // below expects a null buffer of size 4 to be refused.
            info.pchBuffer = bytes.empty() ? nullptr : copy.get();
            info.cchBuffer = static_cast<LONG>(bytes.size());
            info.adwInfo[0] = 0;
            handle = mmioOpenA(nullptr, &info, MMIO_READ);
        } else {
            path = fs::temp_directory_path() /
                   ("lumeko-mmio-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before it is opened for reading.
            std::ofstream(path, std::ios::binary) << bytes;
            handle = mmioOpenA(path.c_str(), nullptr, MMIO_ALLOCBUF);
        }
    }
    // Tolerates a failed open, and closes the file before removing it. The unique_ptr member rules
    // out copies, so no copied object can close the same handle again.
    ~OpenedImage() {
        if (handle)
            mmioClose(handle, 0);
        if (!path.empty())
            fs::remove(path);
    }
    HMMIO handle = nullptr;

private:
    std::unique_ptr<char[]> copy;
    fs::path path;
    static inline int serial = 0;
};

class RiffWalk : public ::testing::TestWithParam<Source> {};

TEST_P(RiffWalk, CraftedImagesGiveTheExpectedChunks) {
    for (const Image& image : Images()) {
        OpenedImage opened(image.bytes, GetParam());
        ASSERT_NE(opened.handle, nullptr) << image.name;
        EXPECT_EQ(LoaderWalk(opened.handle), image.expected) << image.name;
    }
}

// Every prefix of every image, and every image with each size field replaced by a hostile
// value: the walk must end without reading outside the source.
TEST_P(RiffWalk, TruncatedAndHostileImagesNeverReadOutsideOrHang) {
    // These lie around the limits of 32-bit arithmetic: 0x7FFFFFFF and 0x80000000 are on either
    // side of the sign bit, 0xFFFFFFFF plus a pad byte wraps to 0, and 0xFFFFFFF7 plus a pad byte
    // and an 8-byte header does too.
    const DWORD hostile[] = {0,           1,           7,           0x7FFFFFFFu,
                             0x80000000u, 0xFFFFFFF7u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    int walks = 0;
    for (const Image& image : Images()) {
        std::size_t step = GetParam() == Source::File ? 5 : 1;
        // Starts at the empty prefix; memory runs try every length and file runs every fifth. The
        // outcome is dropped, as ending without a bad access is the whole check.
        for (std::size_t len = 0; len <= image.bytes.size(); len += step) {
            OpenedImage opened(image.bytes.substr(0, len), GetParam());
            LoaderWalk(opened.handle);
            ++walks;
        }
        // Chunks start at even offsets, so the step of 2 in memory runs meets each size field, and
        // other bytes too. Writing the bound as at + 4 avoids the unsigned wrap that size() - 4
        // would give for the empty image.
        for (std::size_t at = 4; at + 4 <= image.bytes.size(); at += 2) {
            for (DWORD size : hostile) {
                std::string bytes = image.bytes;
                bytes.replace(at, 4, Le32(size));
                OpenedImage opened(bytes, GetParam());
                Outcome o = LoaderWalk(opened.handle);
                EXPECT_LE(o.data.size(), bytes.size());
                ++walks;
            }
            // With the 2 added by the loop, file runs advance by 8: offsets 4, 12, 20 and so on.
            if (GetParam() == Source::File)
                at += 6;
        }
    }
    EXPECT_GT(walks, 1000);
}

INSTANTIATE_TEST_SUITE_P(Sources, RiffWalk, ::testing::Values(Source::Memory, Source::File),
                         [](const auto& param) {
                             return param.param == Source::Memory ? "Memory" : "File";
                         });

TEST(RiffDescend, ListsNestAndTheParentBoundsTheSearch) {
    std::string info = Form("LIST", "INFO", Chunk("INAM", "name") + Chunk("IART", "artist"));
    std::string image = Riff(Fmt + info + Chunk("data", Samples));
    OpenedImage opened(image, Source::Memory);
    HMMIO h = opened.handle;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(riff.cksize, image.size() - 8);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12); // past the form type

    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), 0u);
    EXPECT_EQ(list.ckid, FOURCC_LIST);
    // RIFF header 12, Fmt 24 and the LIST's own id and size 8: offset 44.
    EXPECT_EQ(list.dwDataOffset, 12u + Fmt.size() + 8u);

    MMCKINFO art{};
    art.ckid = mmioFOURCC('I', 'A', 'R', 'T');
    ASSERT_EQ(mmioDescend(h, &art, &list, MMIO_FINDCHUNK), 0u);
    char text[6];
    ASSERT_EQ(mmioRead(h, text, 6), 6);
    EXPECT_EQ(std::string(text, 6), "artist");
    ASSERT_EQ(mmioAscend(h, &art, 0), 0u);

    // "data" lies after the LIST, so a search bounded by the LIST does not find it and the
    // position stays where the search began.
    LONG before = mmioSeek(h, 0, SEEK_CUR);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioDescend(h, &data, &list, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), before);
    ASSERT_EQ(mmioAscend(h, &list, 0), 0u);
    ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(data.cksize, Samples.size());

    // Without a search flag the chunk at the read position is taken, whatever it is.
    mmioSeek(h, 12, SEEK_SET);
    MMCKINFO any{};
    ASSERT_EQ(mmioDescend(h, &any, &riff, 0), 0u);
    EXPECT_EQ(any.ckid, mmioFOURCC('f', 'm', 't', ' '));
    // Ascending out of an odd chunk skips its pad byte.
    mmioAscend(h, &data, 0);
    // The ascent above worked from the offset and size stored in data, not from the read position,
    // which was still inside fmt. Samples has 5 bytes, so its pad byte is the last byte of the
    // image.
    EXPECT_EQ(static_cast<std::size_t>(mmioSeek(h, 0, SEEK_CUR)), image.size());
}

TEST(RiffRead, SeekAndReadStayInsideTheSource) {
    OpenedImage opened("0123456789", Source::Memory);
    HMMIO h = opened.handle;
    char buf[32];
    EXPECT_EQ(mmioSeek(h, 4, SEEK_SET), 4);
    EXPECT_EQ(mmioRead(h, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(mmioSeek(h, -2, SEEK_CUR), 5);
    EXPECT_EQ(mmioSeek(h, -1, SEEK_END), 9);
    // One byte is left at 9: the read is cut short instead of failing, and the next one returns 0.
    EXPECT_EQ(mmioRead(h, buf, 32), 1);
    EXPECT_EQ(mmioRead(h, buf, 32), 0);
    EXPECT_EQ(mmioSeek(h, -20, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 10); // unchanged by the failed seek
    EXPECT_EQ(mmioSeek(h, 1000, SEEK_SET), 1000);
    EXPECT_EQ(mmioRead(h, buf, 4), 0);
    EXPECT_EQ(mmioRead(h, buf, -1), -1);
    EXPECT_EQ(mmioRead(h, buf, 0), 0);
    EXPECT_EQ(mmioSeek(h, 0, 42), -1);
}

TEST(RiffRead, BufferedFileReadsMatchTheBytesAcrossBufferEdges) {
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    OpenedImage file(bytes, Source::File);
    ASSERT_NE(file.handle, nullptr);
    std::string got;
    // One round adds up to 76876 bytes. The second round reaches 97361 and then asks for 16384
    // with 2639 left, so the final read is a short one.
    const LONG pieces[] = {1, 3, 4096, 16383, 2, 16384, 40000, 7};
    for (std::size_t k = 0; got.size() < bytes.size(); ++k) {
        char buf[40000];
        LONG n = mmioRead(file.handle, buf, pieces[k % 8]);
        // A read of 0 or -1 before the end must stop the test, or the loop would never finish.
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, bytes);
    // Goes back after the file was read to its end; the 10 bytes straddle offset 16384, 4 before
    // it and 6 after.
    mmioSeek(file.handle, 16380, SEEK_SET);
    char buf[10];
    ASSERT_EQ(mmioRead(file.handle, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), bytes.substr(16380, 10));
}

TEST(RiffOpen, FailuresAreReportedThroughTheDescription) {
    struct Case {
        const char* name;
        MMIOINFO info;
        const char* file;
        DWORD flags;
        UINT error;
    };
    const char image[] = "RIFF";
    fs::path dir = fs::temp_directory_path();
    std::string missing = (dir / "lumeko-no-such-file.wav").string();
    std::string folder = dir.string();
    const Case cases[] = {
        {"negative size", MMIOINFO{0, FOURCC_MEM, 0, -1, image, {0, 0, 0}, nullptr}, nullptr, 0,
         MMIOERR_INVALIDPARAM},
        {"no buffer", MMIOINFO{0, FOURCC_MEM, 0, 4, nullptr, {0, 0, 0}, nullptr}, nullptr, 0,
         MMIOERR_INVALIDPARAM},
        {"unknown procedure",
         MMIOINFO{0, mmioFOURCC('D', 'O', 'S', ' '), 0, 4, image, {0, 0, 0}, nullptr}, nullptr, 0,
         MMIOERR_INVALIDPARAM},
        {"writing", MMIOINFO{0, FOURCC_MEM, 0, 4, image, {0, 0, 0}, nullptr}, nullptr,
         MMIO_READWRITE, MMIOERR_CANNOTWRITE},
        {"missing file", MMIOINFO{}, missing.c_str(), MMIO_ALLOCBUF, MMIOERR_FILENOTFOUND},
        {"a folder", MMIOINFO{}, folder.c_str(), MMIO_ALLOCBUF, MMIOERR_CANNOTOPEN},
        {"no name", MMIOINFO{}, nullptr, 0, MMIOERR_INVALIDPARAM},
    };
    // Copied by value, since the table is const and the open writes its error into the
    // description.
    for (Case c : cases) {
        // A value that no case expects, so a match proves that the open stored the error.
        c.info.wErrorRet = 12345;
        EXPECT_EQ(mmioOpenA(c.file, &c.info, c.flags), nullptr) << c.name;
        EXPECT_EQ(c.info.wErrorRet, c.error) << c.name;
    }
    EXPECT_EQ(mmioOpenA(missing.c_str(), nullptr, MMIO_ALLOCBUF), nullptr);

    MMIOINFO ok{};
    ok.fccIOProc = FOURCC_MEM;
    ok.pchBuffer = image;
    ok.cchBuffer = 4;
    ok.wErrorRet = 99;
    HMMIO h = mmioOpenA(nullptr, &ok, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ok.wErrorRet, 0u);
    EXPECT_EQ(mmioClose(h, 0), 0u);
}

} // namespace
