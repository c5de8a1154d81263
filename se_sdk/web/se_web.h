// The C interface of a module's WebAssembly build (<name>.wasm): what the
// page, its AudioWorklet and the Web Audio Module wrapper call. The web
// adapter (this folder) plays the host for the module compiled with it, as
// the LV2 adapter does: `main`, the requests, the pin descriptions, the
// block entry and the host callback stay inside; the page sees instances,
// pins by index, sample blocks and files.
//
// Every pointer is an offset into the module's exported `memory`. Texts are
// UTF-8 and zero-terminated. Nothing here is called from two threads: an
// instance lives in one AudioWorkletGlobalScope (or one page's main thread).
//
// The wasm module imports only `env.se_web_fatal(const char* message)` (the
// kit's fatal report: the caller shows the message; the module then traps)
// and the WASI functions that the C library names, which the page answers
// as failing (no console, no file descriptors: files live in the store
// below).
//
// The wasm has no start function and exports no _initialize: each of these
// functions that can come first runs the static constructors itself, once.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct SeWebInstance;

// ---- The module ---------------------------------------------------------------

// The module as its descriptions give it, as JSON, made once:
//   {"name": ..., "id": ..., "about": ..., "version": "<project version>",
//    "pins": [{"index": 0, "name": "Input", "direction": "in"|"out",
//              "kind": "audio"|"float"|"int"|"choice"|"bool"|"text"|"file",
//              "default": "<default text>", "choices": ["No", "Yes"],
//              "range": {"min": 1, "max": 1048576, "integer": true},
//              "flags": <PinFlags>}, ...]}
// with the host's pin count of the build (a repeating last pin repeats to
// it, as for LV2: "Step 2", ...) and the ranges of se_add_module's
// LV2_RANGES. "choices" only for a choice pin, "range" only where given.
const char* se_web_describe(void);

// ---- Instances ----------------------------------------------------------------

// A new instance, opened at `sample_rate`, whose sample blocks hold
// `block_capacity` frames (128 for a render quantum). Its pins get their
// defaults at the first se_web_process, as pin changes at frame 0 (audio
// inputs static at 0 until se_web_connect). Null when it cannot be made.
// As modhost starts a module: the audio inputs' statuses first, then the
// parameters' values, then the other inputs', each in pin order; a value
// or a connection set for frame 0 before the first se_web_process takes
// the pin's place there (se_sdk/web/Adapter.h).
SeWebInstance* se_web_create(float sample_rate, int32_t block_capacity);

// The sample block of an audio pin: an input's to fill before
// se_web_process, an output's to read after it. `block_capacity` floats,
// at the same address for the instance's life. Null for another pin.
float* se_web_samples(SeWebInstance* instance, int32_t pin);

// An audio input connected (it streams: its block is read every frame) or
// not (static at 0), told to the module at frame `offset` of the next
// se_web_process. 0 for a pin that is no audio input.
int32_t se_web_connect(SeWebInstance* instance, int32_t pin, int32_t connected, int32_t offset);

// A float, int, choice (its index) or bool (0 or 1) pin's new value, a pin
// change at frame `offset` (0 <= offset < frames) of the next
// se_web_process. Changes at one frame reach the module in the order set.
// 0 for a pin of another kind.
int32_t se_web_set_value(SeWebInstance* instance, int32_t pin, float value, int32_t offset);

// A text or file pin's new text (in memory from se_web_alloc), copied at
// once, a pin change at frame `offset` of the next se_web_process. A file
// name is the store's name below. 0 for a pin of another kind or a text
// that does not fit.
int32_t se_web_set_text(SeWebInstance* instance, int32_t pin, const char* text, int32_t offset);

// `frames` frames (1..block_capacity): the pin changes set since the last
// call at their frames, the inputs' blocks as filled; then the outputs'
// blocks hold the frames produced. Allocates nothing when no pin changes.
void se_web_process(SeWebInstance* instance, int32_t frames);

// Asks the module to write its data file now (RequestSaveData), between
// two se_web_process calls. 1 when its data is kept.
int32_t se_web_save(SeWebInstance* instance);

// The module's next report in words, oldest first: its severity (0 error,
// 1 warning, 2 note) with its text at *text (valid until the next call for
// this instance), or -1 when none waits. With a null instance: the
// reports that instances made while they closed (a save that failed).
int32_t se_web_take_report(SeWebInstance* instance, const char** text);

// Closes the module (the queue saves its file at close) and frees it; its
// reports not yet taken and those of the close wait for
// se_web_take_report with a null instance.
void se_web_close(SeWebInstance* instance);

// ---- Memory -----------------------------------------------------------------

void* se_web_alloc(size_t size);
void se_web_free(void* pointer);

// ---- The file store ---------------------------------------------------------
// The files a module reaches through the kit's data file service. The
// working directory is "/": "RukelData.txt" is the store's
// "/RukelData.txt". The page fills the store from its own storage before
// it creates an instance, and copies out what changed.

// Puts `size` bytes as the file `name`, replacing one there. 1 done.
int32_t se_web_file_put(const char* name, const char* bytes, size_t size);

// The file `name`: its bytes, with their count at *size; null when there
// is none. Valid until the next call of the store.
const char* se_web_file_get(const char* name, size_t* size);

// Deletes the file `name`; 1 when there was one.
int32_t se_web_file_delete(const char* name);

// The name of the store's file number `index` (in name order), or null
// past the last.
const char* se_web_file_name(int32_t index);

// A count that every write, replace and delete increases: the page
// compares it after its calls to learn that files changed.
uint32_t se_web_file_generation(void);

}  // extern "C"
