// The scan behind the per-frame rule: finds the frames where Next rises to a
// positive value from a sample that counts as zero, and fills Output with the
// front value between them.
//
// A frame steps when its Next sample is greater than 0.0 and the sample
// before it is +0.0, -0.0 or a NaN. The scan takes 32 frames at a time. A
// chunk whose frames are all positive after a positive frame, or all not
// positive, holds no step: one compare per frame and a fold of the results
// tell it, and Output gets the front value with whole-vector stores. Only
// other chunks get a bit per frame and the exact rule, and only where a
// positive frame follows a non-positive one is the frame before it looked at.
//
// Three forms: SSE2 (every x86-64 and the i686 targets built with -msse2),
// WebAssembly SIMD128 (the wasm build, -msimd128) and a portable scalar one
// for any other target. The form is chosen when the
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
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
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

    static bool AllPositive(const float* next) { return PositiveFrames(next) == ~uint32_t{0}; }
    static bool NonePositive(const float* next) { return PositiveFrames(next) == 0; }

    static void FillChunk(float* output, float value) { FillStretch(output, kChunkFrames, value); }

    // Writes `frames` frames, at most one chunk.
    static void FillStretch(float* output, int32_t frames, float value) {
        for (int32_t i = 0; i < frames; ++i) output[i] = value;
    }
};

#if defined(__SSE2__)
// SSE2 form: a compare per four frames; unaligned loads and stores, since a
// run may start at any frame. The steady tests fold the compares with and /
// or; only a chunk that is not steady packs them to one bit per frame: the
// steady loop is as fast as its stores allow, and packing every chunk would
// slow it by a quarter.
struct Sse2Scan {
    static constexpr int32_t kChunkFrames = 32;

    // The lane masks of `test` on the chunk's frames, four to a lane,
    // folded into one by `combine`.
    template <class Test, class Combine>
    static __m128 Fold(const float* next, Test test, Combine combine) {
        const auto lane = [next, test](int32_t frame) { return test(_mm_loadu_ps(next + frame)); };
        return combine(combine(combine(lane(0), lane(4)), combine(lane(8), lane(12))),
                       combine(combine(lane(16), lane(20)), combine(lane(24), lane(28))));
    }

    // Function objects rather than functions, so that every use is inlined.
    static constexpr auto Positive = [](__m128 v) { return _mm_cmpgt_ps(v, _mm_setzero_ps()); };
    static constexpr auto Negative = [](__m128 v) { return _mm_cmplt_ps(v, _mm_setzero_ps()); };
    static constexpr auto And = [](__m128 a, __m128 b) { return _mm_and_ps(a, b); };
    static constexpr auto Or = [](__m128 a, __m128 b) { return _mm_or_ps(a, b); };

    static bool AllPositive(const float* next) {
        return _mm_movemask_ps(Fold(next, Positive, And)) == 0xf;
    }

    static bool NonePositive(const float* next) {
        return _mm_movemask_ps(Fold(next, Positive, Or)) == 0;
    }

    // The lane masks of `test`, packed to one bit per frame.
    template <class Test>
    static uint32_t Frames(const float* next, Test test) {
        uint32_t bits = 0;
        for (int32_t part = 0; part < kChunkFrames; part += 16) {
            const auto lane = [next, part, test](int32_t frame) {
                return _mm_castps_si128(test(_mm_loadu_ps(next + part + frame)));
            };
            const __m128i low = _mm_packs_epi32(lane(0), lane(4));
            const __m128i high = _mm_packs_epi32(lane(8), lane(12));
            bits |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) << part;
        }
        return bits;
    }

    static uint32_t PositiveFrames(const float* next) { return Frames(next, Positive); }
    static uint32_t NegativeFrames(const float* next) { return Frames(next, Negative); }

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
#elif defined(__wasm_simd128__)
// WebAssembly SIMD128 form: the SSE2 form's steps with the same lanes. A
// compare gives all ones or all zeros per lane, so the saturating narrows
// pack the masks to one byte per frame as SSE2's packs do. The fill value
// is splatted as its bits: no float operation touches it.
struct Simd128Scan {
    static constexpr int32_t kChunkFrames = 32;

    template <class Test, class Combine>
    static v128_t Fold(const float* next, Test test, Combine combine) {
        const auto lane = [next, test](int32_t frame) { return test(wasm_v128_load(next + frame)); };
        return combine(combine(combine(lane(0), lane(4)), combine(lane(8), lane(12))),
                       combine(combine(lane(16), lane(20)), combine(lane(24), lane(28))));
    }

    static constexpr auto Positive = [](v128_t v) { return wasm_f32x4_gt(v, wasm_f32x4_splat(0.0f)); };
    static constexpr auto Negative = [](v128_t v) { return wasm_f32x4_lt(v, wasm_f32x4_splat(0.0f)); };
    static constexpr auto And = [](v128_t a, v128_t b) { return wasm_v128_and(a, b); };
    static constexpr auto Or = [](v128_t a, v128_t b) { return wasm_v128_or(a, b); };

    static bool AllPositive(const float* next) { return wasm_i32x4_all_true(Fold(next, Positive, And)); }

    static bool NonePositive(const float* next) { return !wasm_v128_any_true(Fold(next, Positive, Or)); }

    template <class Test>
    static uint32_t Frames(const float* next, Test test) {
        uint32_t bits = 0;
        for (int32_t part = 0; part < kChunkFrames; part += 16) {
            const auto lane = [next, part, test](int32_t frame) {
                return test(wasm_v128_load(next + part + frame));
            };
            const v128_t low = wasm_i16x8_narrow_i32x4(lane(0), lane(4));
            const v128_t high = wasm_i16x8_narrow_i32x4(lane(8), lane(12));
            bits |= static_cast<uint32_t>(wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(low, high))) << part;
        }
        return bits;
    }

    static uint32_t PositiveFrames(const float* next) { return Frames(next, Positive); }
    static uint32_t NegativeFrames(const float* next) { return Frames(next, Negative); }

    static v128_t Splat(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return wasm_i32x4_splat(static_cast<int32_t>(bits));
    }

    static void FillChunk(float* output, float value) {
        const v128_t v = Splat(value);
        for (int32_t part = 0; part < kChunkFrames; part += 16) {
            wasm_v128_store(output + part, v);
            wasm_v128_store(output + part + 4, v);
            wasm_v128_store(output + part + 8, v);
            wasm_v128_store(output + part + 12, v);
        }
    }

    // As Sse2Scan::FillStretch: a store at the start, then a row of stores
    // that ends at the stretch's end.
    static void FillStretch(float* output, int32_t frames, float value) {
        if (frames < 4) {
            for (int32_t i = 0; i < frames; ++i) output[i] = value;
            return;
        }
        const v128_t v = Splat(value);
        float* const end = output + frames;
        wasm_v128_store(output, v);
        switch ((frames + 3) / 4) {
            case 8:
                wasm_v128_store(end - 28, v);
                [[fallthrough]];
            case 7:
                wasm_v128_store(end - 24, v);
                [[fallthrough]];
            case 6:
                wasm_v128_store(end - 20, v);
                [[fallthrough]];
            case 5:
                wasm_v128_store(end - 16, v);
                [[fallthrough]];
            case 4:
                wasm_v128_store(end - 12, v);
                [[fallthrough]];
            case 3:
                wasm_v128_store(end - 8, v);
                [[fallthrough]];
            case 2:
                wasm_v128_store(end - 4, v);
                [[fallthrough]];
            default:
                break;
        }
    }
};

using NativeScan = Simd128Scan;
#else
using NativeScan = ScalarScan;
#endif

// Fills Output with `front` chunk by chunk from frame `i` on, up to `end`,
// as long as every frame of a chunk is positive (`high`: the frame before
// `i` is positive) or none is (not `high`): such a chunk holds no rise.
// Answers the first chunk that is not steady, or `end`. The hot loop of the
// scan: it walks by pointers, so that on i686 its values fit in the
// registers, and is always inlined, since a call for each chunk that is not
// steady would cost as much as the chunk.
template <class Scan>
[[gnu::always_inline]] inline int32_t FillWhileSteady(const float* next, float* output, int32_t i,
                                                      int32_t end, float front, bool high) {
    constexpr int32_t kChunk = Scan::kChunkFrames;
    const float* chunk = next + i;
    const float* const stop = next + end;
    float* out = output + i;
    if (high) {
        for (; chunk != stop && Scan::AllPositive(chunk); chunk += kChunk, out += kChunk)
            Scan::FillChunk(out, front);
    } else {
        for (; chunk != stop && Scan::NonePositive(chunk); chunk += kChunk, out += kChunk)
            Scan::FillChunk(out, front);
    }
    return static_cast<int32_t>(chunk - next);
}

// Of the chunk's `rising` frames (positive after non-positive), those that
// step: the frame before is not negative. `before` is the bits of the frame
// before the chunk. Not inlined: the compiler would keep the chunk's loads
// for it in registers, which on i686 means on the stack, for every chunk.
template <class Scan>
[[gnu::noinline]] uint32_t StepsOfRises(const float* chunk, uint32_t rising, uint32_t before) {
    return rising &
           ~((Scan::NegativeFrames(chunk) << 1) | static_cast<uint32_t>(!BitsCountAsZero(before)));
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
    static_assert(kChunk == 32, "a chunk's frames are the bits of a 32-bit mask");
    int32_t i = 0;
    if (!Overlap(output, next, frames)) {
        const int32_t chunks_end = frames - frames % kChunk;
        constexpr uint32_t kAllFrames = ~uint32_t{0};
        uint32_t prev_positive = prev_next > 0.0f;
        i = FillWhileSteady<Scan>(next, output, i, chunks_end, front, prev_positive != 0);
        while (i != chunks_end) {
            // A chunk that is not steady, and the chunks after it one by one
            // with the exact rule, until one is steady again: a clock's
            // chunks alternate between rises and falls.
            const uint32_t positive = Scan::PositiveFrames(next + i);
            if (positive == (prev_positive != 0 ? kAllFrames : 0)) {
                Scan::FillChunk(output + i, front);
                i = FillWhileSteady<Scan>(next, output, i + kChunk, chunks_end, front,
                                          prev_positive != 0);
                continue;
            }
            const uint32_t rising = positive & ~((positive << 1) | prev_positive);
            const int32_t chunk_end = i + kChunk;
            int32_t written = i;
            if (rising != 0) {
                // A positive frame after a non-positive one steps unless that
                // one is negative. A single rise looks at the frame before it
                // alone.
                uint32_t steps;
                if ((rising & (rising - 1)) == 0) {
                    const int32_t first = i + std::countr_zero(rising);
                    const float* before = first == 0 ? &prev_next : next + first - 1;
                    steps = BitsCountAsZero(SampleBits(before)) ? rising : 0;
                } else {
                    const float* before = i == 0 ? &prev_next : next + i - 1;
                    steps = StepsOfRises<Scan>(next + i, rising, SampleBits(before));
                }
                while (steps != 0) {
                    const int32_t k = i + std::countr_zero(steps);
                    Scan::FillStretch(output + written, k - written, front);
                    step(k, front);
                    written = k;
                    steps &= steps - 1;
                }
            }
            Scan::FillStretch(output + written, chunk_end - written, front);
            prev_positive = positive >> (kChunk - 1);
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
