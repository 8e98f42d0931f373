#pragma once

// Packing a workbook (the zip archive of its parts) takes most of a long export, and the library
// that writes workbooks packs with zlib on one thread. While a WorkbookPacking scope is alive on
// a thread, the raw deflate streams that thread opens use zlib's fastest level and are
// compressed in blocks of 1 MB on worker threads, so the machine's other cores share the work.
// Each block carries the last 32 KB of the data before it as its dictionary and ends on a byte
// boundary, so the blocks joined in order are one valid deflate stream: any unzip reads the same
// bytes back as from a stream packed on one thread.
class WorkbookPacking
{
public:
    WorkbookPacking();
    ~WorkbookPacking();
    WorkbookPacking(const WorkbookPacking &) = delete;
    WorkbookPacking &operator=(const WorkbookPacking &) = delete;

    // Test seams: the number of deflate streams packed in blocks so far in this process; packing
    // on one thread as zlib alone does (the fastest level still), to compare with.
    static int streamsPackedInBlocks();
    static void setBlocksForTests(bool enabled);
};
