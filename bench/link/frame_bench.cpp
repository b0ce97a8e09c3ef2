// Frame writing and parsing throughput, in wire bytes per second.
#include "server/link/core/packet.h"

#include <benchmark/benchmark.h>

#include <random>
#include <streambuf>
#include <vector>

namespace {

// A put area over fixed storage; each flush only counts and rewinds, as a port would take the bytes.
class SinkBuf : public std::streambuf {
public:
    explicit SinkBuf(std::size_t size) : m_store(size) { Rewind(); }
    std::size_t flushed = 0;

protected:
    // The count is taken before Rewind, because setp moves pptr back to pbase and the number of
    // waiting bytes would then read as zero.
    int sync() override
    {
        flushed += static_cast<std::size_t>(pptr() - pbase());
        Rewind();
        return 0;
    }
    int_type overflow(int_type c) override
    {
        // A full put area is emptied first, so the sputc that follows finds room for c and does
        // not come back here. That needs storage of at least one byte.
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

private:
    void Rewind() { setp(m_store.data(), m_store.data() + m_store.size()); }
    std::vector<char> m_store;
};

class SourceBuf : public std::streambuf {
public:
    // Only a reference is kept, so the vector must outlive this buffer. If the vector reallocates,
    // Rewind must run again before the next read.
    explicit SourceBuf(std::vector<char>& bytes) : m_bytes(bytes) { Rewind(); }
    void Rewind() { setg(m_bytes.data(), m_bytes.data(), m_bytes.data() + m_bytes.size()); }

private:
    std::vector<char>& m_bytes;
};

std::vector<std::uint8_t> Payload(std::size_t length)
{
    // The fixed seed gives the same payload for a given length in every run.
    std::mt19937 rng(1);
    std::vector<std::uint8_t> data(length);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

void BM_WriteFrame(benchmark::State& state)
{
    MasterOutPacket p(Payload(static_cast<std::size_t>(state.range(0))), DataRequest, 1);
    SinkBuf sink(2560);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.Write(sink));
    }
    // Only flushed bytes are counted; whatever still sits in the put area is left out.
    state.SetBytesProcessed(static_cast<std::int64_t>(sink.flushed));
}
BENCHMARK(BM_WriteFrame)->Arg(8)->Arg(64)->Arg(256)->Arg(2048);

void BM_ParseFrames(benchmark::State& state)
{
    MasterOutPacket p(Payload(static_cast<std::size_t>(state.range(0))), DataRequest, 1);
    // Many copies of the frame in one buffer, parsed one after the other as the manager does.
    struct Collect : std::streambuf {
        // No put area is ever set, so each character written arrives through overflow and is
        // appended here.
        std::vector<char> bytes;
        int_type overflow(int_type c) override
        {
            bytes.push_back(traits_type::to_char_type(c));
            return traits_type::not_eof(c);
        }
    } collect;
    for (int i = 0; i < 64; ++i)
        p.Write(collect);
    // Built only after all 64 frames are written, since appending can move the vector's storage
    // away from under the get area.
    SourceBuf source(collect.bytes);
    MasterInPacket in;
    std::int64_t frames = 0;
    for (auto _ : state) {
        source.Rewind();
        for (int i = 0; i < 64; ++i) {
            in.Parse(source);
            if (!in.IsComplete())
                state.SkipWithError("frame not complete");
            // One packet object takes all the frames, so it is cleared before the next Parse.
            in.Reset();
        }
        frames += 64;
    }
    // Each iteration parses the whole buffer once, so the total is iterations times its size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(collect.bytes.size()));
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ParseFrames)->Arg(8)->Arg(64)->Arg(256)->Arg(2048);

} // namespace

BENCHMARK_MAIN();
