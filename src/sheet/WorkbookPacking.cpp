#include "sheet/WorkbookPacking.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The zlib entry points the workbook library's zip layer calls are defined here as well; the
// program's own definitions come first in the lookup, and every call that is not a block-packed
// stream goes straight on to zlib.

namespace {

using InitFn = int (*)(z_streamp, int, int, int, int, int, const char *, int);
using DeflateFn = int (*)(z_streamp, int);
using EndFn = int (*)(z_streamp);
using DictionaryFn = int (*)(z_streamp, const Bytef *, uInt);

struct Zlib {
    InitFn init = reinterpret_cast<InitFn>(dlsym(RTLD_NEXT, "deflateInit2_"));
    DeflateFn deflate = reinterpret_cast<DeflateFn>(dlsym(RTLD_NEXT, "deflate"));
    EndFn end = reinterpret_cast<EndFn>(dlsym(RTLD_NEXT, "deflateEnd"));
    DictionaryFn dictionary = reinterpret_cast<DictionaryFn>(dlsym(RTLD_NEXT, "deflateSetDictionary"));
};

const Zlib &zlib()
{
    static const Zlib functions;
    return functions;
}

thread_local int t_packingDepth = 0;
// The buffers given to the temporary files opened while packing; freed when packing ends, after
// the library has closed those files.
thread_local std::vector<std::unique_ptr<char[]>> *t_fileBuffers = nullptr;
constexpr size_t kFileBufferBytes = size_t(256) << 10;
std::atomic<int> g_blockStreams{0};
std::atomic<bool> g_blocksEnabled{true};

constexpr size_t kBlockBytes = size_t(1) << 20;
constexpr size_t kWindowBytes = 32768;

struct StreamParameters {
    int level, windowBits, memLevel, strategy;
};

// One block compressed on its own: the dictionary primes the window, a full flush that is not
// the last ends the block on a byte boundary (an empty stored block), the last one ends the stream.
std::string compressBlockOrThrow(const StreamParameters &p, const std::string &dictionary, const std::string &input,
                                 bool last);

std::string compressBlock(const StreamParameters &p, const std::string &dictionary, const std::string &input, bool last)
{
    try {
        return compressBlockOrThrow(p, dictionary, input, last);
    } catch (...) {
        return std::string(); // the stream fails as a whole
    }
}

std::string compressBlockOrThrow(const StreamParameters &p, const std::string &dictionary, const std::string &input,
                                 bool last)
{
    const Zlib &z = zlib();
    z_stream s{};
    std::string out;
    if (z.init(&s, p.level, Z_DEFLATED, p.windowBits, p.memLevel, p.strategy, ZLIB_VERSION, int(sizeof(z_stream))) != Z_OK)
        return out;
    if (!dictionary.empty())
        z.dictionary(&s, reinterpret_cast<const Bytef *>(dictionary.data()), uInt(dictionary.size()));
    out.resize(input.size() / 2 + 4096);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    s.avail_in = uInt(input.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int mode = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const int result = z.deflate(&s, mode);
        if (last ? result == Z_STREAM_END : (result == Z_OK && s.avail_out != 0 && s.avail_in == 0))
            break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            z.end(&s);
            return std::string();
        }
        if (s.avail_out == 0) {
            const size_t used = out.size();
            out.resize(used * 2);
            s.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            s.avail_out = uInt(out.size() - used);
        }
    }
    out.resize(out.size() - s.avail_out);
    z.end(&s);
    return out;
}

// The state of one block-packed stream: the input gathered for the next block, the blocks being
// compressed (in order), and the compressed bytes not yet handed to the caller.
class BlockStream
{
public:
    explicit BlockStream(const StreamParameters &p) : m_parameters(p)
    {
        m_workers = std::max(2u, std::thread::hardware_concurrency());
        m_input.reserve(kBlockBytes);
    }
    ~BlockStream()
    {
        for (auto &job : m_jobs)
            job.wait();
    }

    int deflate(z_streamp strm, int flush)
    {
        if (m_failed)
            return Z_STREAM_ERROR;
        while (strm->avail_in > 0) {
            const size_t take = std::min<size_t>(strm->avail_in, kBlockBytes - m_input.size());
            m_input.append(reinterpret_cast<const char *>(strm->next_in), take);
            strm->next_in += take;
            strm->avail_in -= uInt(take);
            strm->total_in += take;
            if (m_input.size() == kBlockBytes)
                submit(false);
        }
        if (flush == Z_FINISH && !m_finished) {
            submit(true);
            m_finished = true;
        }
        if (flush == Z_FINISH) {
            // Everything is handed over before the stream may end.
            while (!m_jobs.empty() && strm->avail_out > 0) {
                collect(true);
                hand(strm);
            }
            hand(strm);
            if (m_failed)
                return Z_STREAM_ERROR;
            return m_jobs.empty() && m_pending == m_out.size() ? Z_STREAM_END : Z_OK;
        }
        collect(false);
        hand(strm);
        return m_failed ? Z_STREAM_ERROR : Z_OK;
    }

private:
    void submit(bool last)
    {
        // Memory stays a few blocks however long the stream: wait for the oldest when all
        // workers are busy.
        while (m_jobs.size() >= m_workers)
            collect(true);
        std::string dictionary = m_window;
        if (m_input.size() >= kWindowBytes) {
            m_window.assign(m_input, m_input.size() - kWindowBytes, kWindowBytes);
        } else {
            m_window += m_input;
            if (m_window.size() > kWindowBytes)
                m_window.erase(0, m_window.size() - kWindowBytes);
        }
        m_jobs.push_back(std::async(std::launch::async, compressBlock, m_parameters, std::move(dictionary),
                                    std::move(m_input), last));
        m_input = std::string();
        m_input.reserve(kBlockBytes);
    }

    // Moves the compressed bytes of finished blocks, in order, to the bytes to hand over.
    void collect(bool waitForOne)
    {
        bool waited = false;
        while (!m_jobs.empty()) {
            if (!(waitForOne && !waited) && m_jobs.front().wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                break;
            waited = true;
            std::string block = m_jobs.front().get();
            m_jobs.pop_front();
            if (block.empty()) {
                m_failed = true; // a block that could not be compressed
                return;
            }
            m_out.erase(0, m_pending);
            m_pending = 0;
            m_out += block;
        }
    }

    void hand(z_streamp strm)
    {
        const size_t give = std::min<size_t>(strm->avail_out, m_out.size() - m_pending);
        if (give == 0)
            return;
        std::memcpy(strm->next_out, m_out.data() + m_pending, give);
        strm->next_out += give;
        strm->avail_out -= uInt(give);
        strm->total_out += give;
        m_pending += give;
        if (m_pending == m_out.size()) {
            m_out.clear();
            m_pending = 0;
        }
    }

    StreamParameters m_parameters;
    unsigned m_workers = 2;
    std::string m_input;
    std::string m_window; // the last 32 KB of the input already submitted
    std::deque<std::future<std::string>> m_jobs;
    std::string m_out;
    size_t m_pending = 0; // bytes of m_out already handed over
    bool m_finished = false;
    bool m_failed = false;
};

std::mutex g_streamsMutex;
std::unordered_map<z_streamp, std::unique_ptr<BlockStream>> &streams()
{
    static std::unordered_map<z_streamp, std::unique_ptr<BlockStream>> map;
    return map;
}

BlockStream *blockStreamOf(z_streamp strm)
{
    std::lock_guard<std::mutex> lock(g_streamsMutex);
    auto &map = streams();
    if (map.empty())
        return nullptr;
    const auto it = map.find(strm);
    return it == map.end() ? nullptr : it->second.get();
}

} // namespace

WorkbookPacking::WorkbookPacking()
{
    if (t_packingDepth++ == 0)
        t_fileBuffers = new std::vector<std::unique_ptr<char[]>>;
}

WorkbookPacking::~WorkbookPacking()
{
    if (--t_packingDepth == 0) {
        delete t_fileBuffers;
        t_fileBuffers = nullptr;
    }
}

// The library copies each part of the workbook through a temporary file that stdio would write
// and read 4 KB at a time: a hundred thousand system calls for a long sheet.
extern "C" FILE *fdopen(int fd, const char *mode)
{
    using FdopenFn = FILE *(*)(int, const char *);
    static const FdopenFn real = reinterpret_cast<FdopenFn>(dlsym(RTLD_NEXT, "fdopen"));
    FILE *file = real(fd, mode);
    if (file && t_packingDepth > 0 && t_fileBuffers) {
        t_fileBuffers->push_back(std::make_unique<char[]>(kFileBufferBytes));
        std::setvbuf(file, t_fileBuffers->back().get(), _IOFBF, kFileBufferBytes);
    }
    return file;
}

int WorkbookPacking::streamsPackedInBlocks()
{
    return g_blockStreams.load();
}
void WorkbookPacking::setBlocksForTests(bool enabled)
{
    g_blocksEnabled = enabled;
}

extern "C" int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                             const char *version, int streamSize)
{
    const bool packing = t_packingDepth > 0 && level != 0;
    if (packing)
        level = Z_BEST_SPEED;
    const int result = zlib().init(strm, level, method, windowBits, memLevel, strategy, version, streamSize);
    // Only raw streams (the zip layer's) are split into blocks: a zlib or gzip wrapper would need
    // one checksum over all of them.
    const bool blocks = result == Z_OK && packing && windowBits < 0 && g_blocksEnabled;
    std::lock_guard<std::mutex> lock(g_streamsMutex);
    auto &map = streams();
    if (!map.empty())
        map.erase(strm); // a stream set up again at the same place starts afresh
    if (!blocks)
        return result;
    try {
        map[strm] = std::make_unique<BlockStream>(StreamParameters{level, windowBits, memLevel, strategy});
    } catch (...) {
        zlib().end(strm);
        return Z_MEM_ERROR;
    }
    ++g_blockStreams;
    return result;
}

extern "C" int deflate(z_streamp strm, int flush)
{
    if (BlockStream *stream = blockStreamOf(strm)) {
        // Nothing may be thrown back through the zip layer's C code: a worker that cannot start
        // or a block without memory fails the stream, and the library reports the failed save.
        try {
            return stream->deflate(strm, flush);
        } catch (...) {
            return Z_MEM_ERROR;
        }
    }
    return zlib().deflate(strm, flush);
}

extern "C" int deflateEnd(z_streamp strm)
{
    std::unique_ptr<BlockStream> stream;
    {
        std::lock_guard<std::mutex> lock(g_streamsMutex);
        auto &map = streams();
        const auto it = map.find(strm);
        if (it != map.end()) {
            stream = std::move(it->second);
            map.erase(it);
        }
    }
    stream.reset();
    return zlib().end(strm);
}
