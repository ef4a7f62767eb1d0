/*
 * Compresses everything a reader gives into one raw deflate stream, either with a single zlib
 * compressor or by cutting the input into chunks that a worker pool compresses at the same time.
 * Each chunk carries up to the last 32 KiB read before it as a preset dictionary, so matches can
 * reach back across chunk borders, and every chunk but the last ends with a sync flush so the
 * outputs simply join. The reading loop keeps at most `chunksInFlight` chunks pending; `handOn`
 * waits for the oldest, writes its output in input order, folds its CRC into the running one and
 * keeps the chunk for reuse.
 */
#include "engine/chunked_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/crc32.h"
#include "engine/threads.h"

namespace vel::engine {

namespace {

// 32 KiB is the farthest back a deflate match can reach, so a longer dictionary would gain
// nothing.
constexpr std::size_t kWindow = 32 * 1024;

class Deflater {
  public:
    explicit Deflater(int level) {
        // Negative window bits make zlib write raw deflate, with no zlib header or trailer, which
        // is what lets the chunks' outputs join into one stream.
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::runtime_error("zlib cannot start compressing");
        }
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream& stream() { return stream_; }

    // Compresses all of `in` with `flush`, appending to `out` (grown when needed).
    void run(const unsigned char* in, std::size_t size, int flush, std::vector<unsigned char>& out,
             std::size_t& used) {
        stream_.next_in = const_cast<unsigned char*>(in);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            // Below 64 free bytes the buffer doubles (at least to 4096), so deflate always has
            // room to make progress.
            if (out.size() - used < 64) {
                out.resize(std::max<std::size_t>(out.size() * 2, 4096));
            }
            stream_.next_out = out.data() + used;
            stream_.avail_out = static_cast<uInt>(out.size() - used);
            const int rc = deflate(&stream_, flush);
            // `used` is recomputed from the space deflate left, as an offset into `out`, because a
            // resize may have moved its data.
            used = out.size() - stream_.avail_out;
            if (rc == Z_STREAM_ERROR) {
                throw std::runtime_error("zlib failed while compressing");
            }
            // With Z_FINISH only Z_STREAM_END ends the call; otherwise all input must be taken and
            // some output space left over, since a full buffer may mean deflate still holds
            // output.
            if (flush == Z_FINISH ? rc == Z_STREAM_END
                                  : stream_.avail_in == 0 && stream_.avail_out != 0) {
                return;
            }
        }
    }

  private:
    z_stream stream_{};
};

// One piece of the input, with the window before it.
struct Chunk {
    std::vector<unsigned char> input;  // dictionary, then data
    std::size_t dictionary = 0;
    std::size_t size = 0;
    bool last = false;
    std::vector<unsigned char> output;
    std::size_t outputSize = 0;
    std::uint32_t crc = 0;
    std::future<void> compressed;
};

void compressChunk(Chunk& chunk, int level) {
    // One compressor per thread, reset between pieces.
    thread_local std::unique_ptr<Deflater> deflater;
    thread_local int deflaterLevel = 0;
    // The compressor is rebuilt only when the level changes; otherwise deflateReset reuses its
    // memory for the next chunk.
    if (!deflater || deflaterLevel != level) {
        deflater = std::make_unique<Deflater>(level);
        deflaterLevel = level;
    } else if (deflateReset(&deflater->stream()) != Z_OK) {
        throw std::runtime_error("zlib cannot restart compressing");
    }
    if (chunk.dictionary > 0 && deflateSetDictionary(&deflater->stream(), chunk.input.data(),
                                                     static_cast<uInt>(chunk.dictionary)) != Z_OK) {
        throw std::runtime_error("zlib refused the dictionary");
    }
    const unsigned char* data = chunk.input.data() + chunk.dictionary;
    chunk.crc = crc32Update(0, data, chunk.size);
    chunk.outputSize = 0;
    // Room for the data plus about 0.1% and 64 bytes, so `run` seldom has to grow it: a
    // 262144-byte chunk gets 262144 + 262 + 64 = 262470 bytes.
    if (chunk.output.size() < chunk.size + chunk.size / 1000 + 64) {
        chunk.output.resize(chunk.size + chunk.size / 1000 + 64);
    }
    // A sync flush ends the piece on a byte boundary with an empty stored block, so the next
    // piece's blocks follow it directly.
    deflater->run(data, chunk.size, chunk.last ? Z_FINISH : Z_SYNC_FLUSH, chunk.output,
                  chunk.outputSize);
}

// Keeps reading until `size` is filled or the reader returns 0, so a short total means the input
// ended: pieces of 100 and 100, then 0, give 200 for a size of 300.
std::size_t readFull(const DeflateReader& read, unsigned char* data, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const std::size_t n = read(data + total, size - total);
        if (n == 0) {
            break;
        }
        total += n;
    }
    return total;
}

DeflateResult deflateSingle(const DeflateReader& read, const DeflateWriter& write,
                            const DeflateOptions& options) {
    Deflater deflater(options.level);
    std::vector<unsigned char> input(options.chunkSize);
    std::vector<unsigned char> output(options.chunkSize + 64);
    DeflateResult result;
    std::uint32_t crc = 0;
    for (;;) {
        const std::size_t n = readFull(read, input.data(), input.size());
        crc = crc32Update(crc, input.data(), n);
        result.inputSize += n;
        std::size_t used = 0;
        // A short read is the end and is finished with Z_FINISH; when the input ends exactly on a
        // full buffer, the next turn reads 0 bytes and finishes with no input.
        deflater.run(input.data(), n, n < input.size() ? Z_FINISH : Z_NO_FLUSH, output, used);
        write(output.data(), used);
        result.outputSize += used;
        if (n < input.size()) {
            break;
        }
    }
    result.crc = crc;
    return result;
}

}  // namespace

DeflateResult deflateStream(const DeflateReader& read, const DeflateWriter& write,
                            DeflateOptions options) {
    // Chunks are at least 1024 bytes.
    options.chunkSize = std::max<std::size_t>(options.chunkSize, 1024);
    const unsigned threads =
        options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    if (threads <= 1) {
        return deflateSingle(read, write, options);
    }
    const unsigned inFlight = options.chunksInFlight != 0 ? options.chunksInFlight : 2 * threads;

    std::vector<std::unique_ptr<Chunk>> spare;
    std::deque<std::unique_ptr<Chunk>> pending;
    DeflateResult result;
    // The running CRC starts at zlib's initial value for empty data.
    uLong crc = crc32(0, nullptr, 0);
    // The workers go (joined) before the chunks they may still be working on.
    WorkerPool pool(threads);
    bool ended = false;
    // The last bytes read, the next chunk's dictionary.
    std::vector<unsigned char> window;

    auto handOn = [&] {
        std::unique_ptr<Chunk> chunk = std::move(pending.front());
        pending.pop_front();
        chunk->compressed.get();
        write(chunk->output.data(), chunk->outputSize);
        result.outputSize += chunk->outputSize;
        // crc32_combine needs the length of the piece being appended to join its CRC onto the
        // running one.
        crc = crc32_combine(crc, chunk->crc, static_cast<z_off_t>(chunk->size));
        spare.push_back(std::move(chunk));
    };

    try {
        while (!ended) {
            // Before another chunk is read, the oldest is waited for and written, so no more than
            // `inFlight` chunks are held at once.
            if (pending.size() >= inFlight) {
                handOn();
            }
            std::unique_ptr<Chunk> chunk;
            if (!spare.empty()) {
                chunk = std::move(spare.back());
                spare.pop_back();
            } else {
                chunk = std::make_unique<Chunk>();
                chunk->input.resize(kWindow + options.chunkSize);
            }
            chunk->dictionary = window.size();
            // The first chunk has no window yet, and memcpy must not see its null data.
            if (!window.empty()) {
                std::memcpy(chunk->input.data(), window.data(), window.size());
            }
            chunk->size =
                readFull(read, chunk->input.data() + chunk->dictionary, options.chunkSize);
            // A short read is the end; a full one may be followed by nothing, which then ends
            // the stream with an empty final chunk.
            chunk->last = chunk->size < options.chunkSize;
            ended = chunk->last;
            result.inputSize += chunk->size;
            // The window spans dictionary and data, so a chunk shorter than 32 KiB still passes on
            // the tail of the window before it: with a dictionary of 32768 and a size of 1000,
            // 31768 of the kept bytes come from the old window.
            const std::size_t keep = std::min(kWindow, chunk->dictionary + chunk->size);
            window.assign(chunk->input.data() + chunk->dictionary + chunk->size - keep,
                          chunk->input.data() + chunk->dictionary + chunk->size);
            // The worker gets a raw pointer; the chunk stays owned by `pending` until `handOn` has
            // waited for it, and the catch below waits for it too.
            chunk->compressed = pool.submit(
                [piece = chunk.get(), level = options.level] { compressChunk(*piece, level); });
            pending.push_back(std::move(chunk));
        }
        while (!pending.empty()) {
            handOn();
        }
    } catch (...) {
        // Let the workers finish what they hold before the chunks go.
        for (const auto& chunk : pending) {
            if (chunk->compressed.valid()) {
                chunk->compressed.wait();
            }
        }
        throw;
    }
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
}

}  // namespace vel::engine
