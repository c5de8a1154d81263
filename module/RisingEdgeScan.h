// The scan behind the per-frame rule: finds the frames where Next rises to a
// positive value from a sample that counts as zero, and fills Output with the
// front value between them.
//
// A frame steps when its Next sample is greater than 0.0 and the sample
// before it is +0.0, -0.0 or a NaN. The scan looks at a chunk of frames at a
// time: one compare per frame tells the positive ones, and only a chunk that
// holds a non-positive frame followed by a positive one is looked at again
// for the exact rule. Between steps Output is written with whole stores.
//
// Two forms: SSE2 (every x86-64 and the i686 targets built with -msse2) and
// a portable scalar one for any other target. The form is chosen when the
// module is compiled; there is no test at run time.
//
// No function here returns a float: on i686 a float result travels through
// the x87 stack, which would turn a signalling NaN into a quiet one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// +0.0, -0.0 and every NaN: the previous Next samples that let a step happen.
inline bool CountsAsZero(float sample) { return !(sample < 0.0f) && !(sample > 0.0f); }

// The same test on a sample's bit pattern.
inline bool BitsCountAsZero(uint32_t bits) {
    const uint32_t magnitude = bits & 0x7fffffffu;
    return magnitude == 0 || magnitude > 0x7f800000u;
}

// Whether `frames` samples from `a` share memory with as many from `b`.
inline bool Overlap(const float* a, const float* b, int32_t frames) {
    const auto start_a = reinterpret_cast<uintptr_t>(a);
    const auto start_b = reinterpret_cast<uintptr_t>(b);
    const auto bytes = static_cast<uintptr_t>(frames) * sizeof(float);
    return start_a < start_b + bytes && start_b < start_a + bytes;
}

inline uint32_t SampleBits(const float* sample) {
    uint32_t bits;
    std::memcpy(&bits, sample, sizeof bits);
    return bits;
}

// Portable form: plain loops, for targets without SSE2.
struct ScalarScan {
    static constexpr int32_t kChunkFrames = 32;

    // Bit i set when next[i] is greater than 0.0.
    static uint32_t PositiveFrames(const float* next) {
        uint32_t bits = 0;
        for (int32_t i = 0; i < kChunkFrames; ++i)
            bits |= static_cast<uint32_t>(next[i] > 0.0f) << i;
        return bits;
    }

    // Bit i set when next[i] is less than 0.0.
    static uint32_t NegativeFrames(const float* next) {
        uint32_t bits = 0;
        for (int32_t i = 0; i < kChunkFrames; ++i)
            bits |= static_cast<uint32_t>(next[i] < 0.0f) << i;
        return bits;
    }

    static void FillChunk(float* output, float value) { FillStretch(output, kChunkFrames, value); }

    // Writes `frames` frames, at most one chunk.
    static void FillStretch(float* output, int32_t frames, float value) {
        for (int32_t i = 0; i < frames; ++i) output[i] = value;
    }
};

#if defined(__SSE2__)
// SSE2 form: a compare per four frames, packed to one bit per frame;
// unaligned loads and stores, since a run may start at any frame. Chunks of
// 32 frames where there are 16 vector registers; with the 8 of i686, chunks
// of 16 keep every value of a chunk in a register.
struct Sse2Scan {
#if defined(__x86_64__) || defined(_M_X64)
    static constexpr int32_t kChunkFrames = 32;
#else
    static constexpr int32_t kChunkFrames = 16;
#endif

    // Sixteen frames' lane masks, one bit per frame.
    static uint32_t Bits(__m128 a, __m128 b, __m128 c, __m128 d) {
        const __m128i ab = _mm_packs_epi32(_mm_castps_si128(a), _mm_castps_si128(b));
        const __m128i cd = _mm_packs_epi32(_mm_castps_si128(c), _mm_castps_si128(d));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(ab, cd)));
    }

    template <class Test>
    static uint32_t Frames(const float* next, Test test) {
        uint32_t bits = 0;
        for (int32_t part = 0; part < kChunkFrames; part += 16)
            bits |= Bits(test(_mm_loadu_ps(next + part)), test(_mm_loadu_ps(next + part + 4)),
                         test(_mm_loadu_ps(next + part + 8)), test(_mm_loadu_ps(next + part + 12)))
                    << part;
        return bits;
    }

    static uint32_t PositiveFrames(const float* next) {
        return Frames(next, [](__m128 v) { return _mm_cmpgt_ps(v, _mm_setzero_ps()); });
    }

    static uint32_t NegativeFrames(const float* next) {
        return Frames(next, [](__m128 v) { return _mm_cmplt_ps(v, _mm_setzero_ps()); });
    }

    // Stores written out four at a time: a loop around each one would cost
    // as much as the store.
    static void FillChunk(float* output, float value) {
        const __m128 v = _mm_set1_ps(value);
        for (int32_t part = 0; part < kChunkFrames; part += 16) {
            _mm_storeu_ps(output + part, v);
            _mm_storeu_ps(output + part + 4, v);
            _mm_storeu_ps(output + part + 8, v);
            _mm_storeu_ps(output + part + 12, v);
        }
    }

    // Writes a stretch of at most one chunk: one store at its start, then a
    // jump into a row of stores that ends at its end, so that every store
    // lies inside the stretch and no loop is run.
    static void FillStretch(float* output, int32_t frames, float value) {
        static_assert(kChunkFrames <= 32, "the row below has stores for 32 frames");
        if (frames < 4) {
            for (int32_t i = 0; i < frames; ++i) output[i] = value;
            return;
        }
        const __m128 v = _mm_set1_ps(value);
        float* const end = output + frames;
        _mm_storeu_ps(output, v);
        switch ((frames + 3) / 4) {
            case 8:
                _mm_storeu_ps(end - 28, v);
                [[fallthrough]];
            case 7:
                _mm_storeu_ps(end - 24, v);
                [[fallthrough]];
            case 6:
                _mm_storeu_ps(end - 20, v);
                [[fallthrough]];
            case 5:
                _mm_storeu_ps(end - 16, v);
                [[fallthrough]];
            case 4:
                _mm_storeu_ps(end - 12, v);
                [[fallthrough]];
            case 3:
                _mm_storeu_ps(end - 8, v);
                [[fallthrough]];
            case 2:
                _mm_storeu_ps(end - 4, v);
                [[fallthrough]];
            default:
                break;
        }
    }
};

using NativeScan = Sse2Scan;
#else
using NativeScan = ScalarScan;
#endif

// Where FillWhileNoRise stopped: the first chunk with a rise (or the end),
// its positive frames, and whether the frame before it is positive.
struct RiseFound {
    int32_t frame;
    uint32_t positive;
    uint32_t prev_positive;
};

// Fills Output with `front` chunk by chunk from frame `i` on, as long as a
// chunk holds no non-positive frame followed by a positive one, up to `end`.
// The hot loop of the scan: it walks by pointers, so that on i686 its values
// fit in the registers, and is always inlined, since a call for each chunk
// with a rise would cost as much as the chunk.
template <class Scan>
[[gnu::always_inline]] inline RiseFound FillWhileNoRise(const float* next, float* output, int32_t i,
                                                        int32_t end, float front,
                                                        uint32_t prev_positive) {
    constexpr int32_t kChunk = Scan::kChunkFrames;
    const float* chunk = next + i;
    const float* const stop = next + end;
    float* out = output + i;
    for (; chunk != stop; chunk += kChunk, out += kChunk) {
        const uint32_t positive = Scan::PositiveFrames(chunk);
        if ((positive & ~((positive << 1) | prev_positive)) != 0)
            return {static_cast<int32_t>(chunk - next), positive, prev_positive};
        Scan::FillChunk(out, front);
        prev_positive = positive >> (kChunk - 1);
    }
    return {end, 0, prev_positive};
}

// The per-frame rule over `frames` frames (at least 1): for every frame k
// that steps, in order, Output up to k gets `front`, then `step(k, front)`
// makes the step with Input frame k and sets `front` to the new front value;
// Output from the last step on gets the final `front`. `prev_next` holds the
// Next sample before frame 0, and afterwards the last one read.
//
// Output is written up to each step before the step is made, so a step
// finds Input as the rule leaves it even where Output shares its memory.
// Next, though, is read a chunk ahead of Output: Output that shares memory
// with Next is written frame by frame instead, right after the frame is read,
// exactly as the rule reads.
template <class Scan, class Step>
void ScanFrames(const float* next, float* output, int32_t frames, float& prev_next, float& front,
                Step&& step) {
    constexpr int32_t kChunk = Scan::kChunkFrames;
    int32_t i = 0;
    if (!Overlap(output, next, frames)) {
        const int32_t chunks_end = frames - frames % kChunk;
        uint32_t prev_positive = prev_next > 0.0f;
        for (;;) {
            const RiseFound found =
                FillWhileNoRise<Scan>(next, output, i, chunks_end, front, prev_positive);
            i = found.frame;
            if (i == chunks_end) break;
            // A positive frame after a non-positive one steps unless that one
            // is negative.
            const uint32_t rising = found.positive & ~((found.positive << 1) | found.prev_positive);
            const bool before_counts_as_zero =
                BitsCountAsZero(SampleBits(i == 0 ? &prev_next : next + i - 1));
            uint32_t steps = rising & ~((Scan::NegativeFrames(next + i) << 1) |
                                        static_cast<uint32_t>(!before_counts_as_zero));
            const int32_t chunk_end = i + kChunk;
            int32_t written = i;
            while (steps != 0) {
                const int32_t k = i + std::countr_zero(steps);
                Scan::FillStretch(output + written, k - written, front);
                step(k, front);
                written = k;
                steps &= steps - 1;
            }
            Scan::FillStretch(output + written, chunk_end - written, front);
            prev_positive = found.positive >> (kChunk - 1);
            i = chunk_end;
        }
    }
    // The frames after the last whole chunk, or every frame over Next. The
    // memory of Next is kept as bits: copies of floats never touch them.
    uint32_t prev_bits = SampleBits(i == 0 ? &prev_next : next + i - 1);
    for (; i < frames; ++i) {
        const bool steps = next[i] > 0.0f && BitsCountAsZero(prev_bits);
        prev_bits = SampleBits(next + i);
        if (steps) step(i, front);
        output[i] = front;
    }
    std::memcpy(&prev_next, &prev_bits, sizeof prev_next);
}
