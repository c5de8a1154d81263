// The queue's data file on real files: what a save writes, what a load reads
// back, the saves that must leave the old file alone (failures injected
// through the kit's file operations), the reload when the queue grows after a
// load, a File Name of what is not a regular file, and files held
// exclusively by another open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hosted_queue.h"
#include "module/Module.h"
#include "scratch_files.h"
#include "se_sdk/DataFile.h"
#include "test_seed.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#endif

namespace unit {
namespace {

namespace fs = std::filesystem;

// The hosted queue driven through pin-change events, one frame each.
class SteppedQueue : public HostedQueue {
public:

    // The length goes in as a host event and not by setting m_length, so the module makes or
    // resizes its own buffer. A new queue has none, even though its length is already 2.
    void SetLength(float length) { Change(FloatChange(now_, PinQueueLength, StatusStatic, length)); }
    // The pin-change record carries no name, just 0. The text must therefore be in host.text
    // before the event is handled.
    void SetFileName(const std::string& name) {
        host.text = name;
        Change(PinChange(now_, PinFileName, StatusStatic, 0));
    }
    // Names the data file as a File Name change does, without its load.
    void NameFile(const std::string& name) {
        std::strcpy(m.m_file_name, name.c_str());
        m.m_data_file.TakeName(m.m_file_name);
    }
    // Also deletes the data file, as the Clear tests below rely on.
    void ClearYes() { Change(PinChange(now_, PinClear, StatusStatic, 1)); }
    // One rising edge of Next with `input` on Input, then Next back to 0.
    void Step(float input) {
        // Input is set before Next rises, so the step finds the new value in the same frame. The
        // second frame, with Next at 0, is what lets the following call make a rising edge again.
        host.Buffer(PinInput)[0] = input;
        host.Buffer(PinNext)[0] = 1.0f;
        Frame();
        host.Buffer(PinNext)[0] = 0.0f;
        Frame();
    }

    // Needs a buffer: a new queue has m_length 2 but a null m_slots, so call SetLength or
    // SetFileName first.
    std::vector<float> Slots() const { return std::vector<float>(m.m_slots, m.m_slots + m.m_length); }
    void SetSlots(const std::vector<float>& slots) {
        // A failed ASSERT returns from this helper and not from the test that called it. It keeps
        // the copy below within the buffer, but the test goes on.
        ASSERT_EQ(static_cast<int32_t>(slots.size()), m.m_length);
        std::copy(slots.begin(), slots.end(), m.m_slots);
    }

private:
    // The record is already stamped with now_, so it must be added before Frame moves the clock
    // on.
    void Change(const SeEventRecord& record) {
        Add(record);
        Frame();
    }
    // One frame per call keeps now_ equal to the number of frames run, the time at which the next
    // record is stamped.
    void Frame() {
        Block(1);
        ++now_;
    }

    uint32_t now_ = 0;
};

// The slots as bit patterns, so that -0.0 and NaNs compare exactly.
std::vector<uint32_t> BitsOf(const std::vector<float>& slots) {
    std::vector<uint32_t> bits;
    for (float slot : slots) bits.push_back(Bits(slot));
    return bits;
}

class DataFile : public ::testing::Test {
protected:
    ScratchDirectory dir;
    // Declared after dir because its initialiser uses it. This is just a path; no file exists
    // until a test or a save makes one.
    std::string data = dir.File("RukelData.txt");
};

TEST_F(DataFile, SaveWritesExactlyTheQueueText) {
    {
        SCOPED_TRACE("a new instance after a load of a missing file: 23 bytes");
        SteppedQueue q;
        q.SetFileName(data);
        q.m.Close();
        // The text is the write index, then the slots in buffer order at ten times their value
        // with six decimals, then CR LF. The read index is not stored: a load takes it as the slot
        // after the write index.
        EXPECT_EQ(ReadBytes(data), "0, 0.000000, 0.000000\r\n");
    }
    {
        SCOPED_TRACE("a longer old file is replaced whole");
        WriteBytes(data, std::string(500, 'x'));
        SteppedQueue q;
        q.SetLength(3);
        q.SetSlots({0.25f, -1.5f, 2.0f});
        q.m.m_write = 1;
        q.m.m_read = 2;
        // SetFileName would load the 500 x's here, a first token without digits, and put the write
        // index back to 0 before the save.
        q.NameFile(data);
        q.m.Close();
        // Slot 0 holds 0.25 and is written as 2.500000; the leading 1 is m_write.
        EXPECT_EQ(ReadBytes(data), "1, 2.500000, -15.000000, 20.000000\r\n");
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"RukelData.txt"})
        << "no temporary file is left beside it, and nothing else is written";
}

// No File Name is ever sent, so Close has a buffer of four slots but nowhere to save it.
TEST_F(DataFile, SaveWithAnEmptyNameWritesNothing) {
    SteppedQueue q;
    q.SetLength(4);
    q.m.Close();
    EXPECT_TRUE(dir.Names().empty());
}

struct LoadCase {
    const char* name;
    bool file_exists;
    std::string file;
    float length;
    std::vector<float> slots_before;
    // The indices expected after the load; each case starts from write 1 and read 0.
    int32_t write, read;
    std::vector<float> slots_after;
    float front;  // the front value after the load
};

// A load takes the first token as the write index, wrapped into the length, and divides the others
// by ten into slots 0, 1, 2 and on. Read becomes the slot after write, and the front value becomes
// the slot at write. For "6, 10" at length 4, write is 6 mod 4 = 2, read is 3, slot 0 becomes 1
// and the front is the untouched slot 2, which holds 9.
TEST_F(DataFile, LoadReadsTheWriteIndexAndAsManyValuesAsTheQueueHolds) {
    const float kBefore = 99.0f;  // the front value before each load
    const std::vector<float> counting = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Gives "4, 10.000000, 20.000000" and so on up to 250.000000: 25 values for a queue of ten
    // slots, of which the last 15 must be dropped.
    std::string twenty_five = "4";
    for (int i = 1; i <= 25; ++i) twenty_five += ", " + std::to_string(i * 10) + ".000000";

    // A file without a single token, or no file at all, puts write at 0 and read at 1 mod length
    // but leaves slots and front value alone. One token is enough to change the front, even if it
    // has no digits.
    const LoadCase cases[] = {
        {"a saved file", true, "1, 2.500000, -15.000000, 20.000000\r\n", 3, {9, 9, 9},
         1, 2, {0.25f, -1.5f, 2.0f}, -1.5f},
        {"fewer values than slots: the rest keep theirs", true, "3, 1, 2", 4, {5, 6, 7, 8},
         3, 0, {FromBits(0x3dcccccd), FromBits(0x3e4ccccd), 7, 8}, 8},
        {"a write index alone", true, "7", 8, {0, 1, 2, 3, 4, 5, 6, 7}, 7, 0,
         {0, 1, 2, 3, 4, 5, 6, 7}, 7},
        {"values beyond the length are ignored", true, twenty_five, 10, counting, 4, 5,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5},
        {"commas alone", true, "2,10,20,30", 4, {9, 9, 9, 9}, 2, 3, {1, 2, 3, 9}, 3},
        {"spaces alone", true, "2 10 20 30", 4, {9, 9, 9, 9}, 2, 3, {1, 2, 3, 9}, 3},
        {"one number a line", true, "2\n10\n20\n30\n", 4, {9, 9, 9, 9}, 2, 3, {1, 2, 3, 9}, 3},
        {"a first token without digits", true, "abc, 50", 2, {9, 9}, 0, 1, {5, 9}, 5},
        {"a zero byte ends the text", true, std::string("1, 10, 20\0, 30", 14), 3, {9, 9, 9},
         1, 2, {1, 2, 9}, 2},
        {"a write index beyond the length wraps", true, "6, 10", 4, {9, 9, 9, 9}, 2, 3,
         {1, 9, 9, 9}, 9},
        {"a negative write index counts from the end", true, "-1, 10", 4, {9, 9, 9, 9}, 3, 0,
         {1, 9, 9, 9}, 9},
        {"an empty file", true, "", 3, {1, 2, 3}, 0, 1, {1, 2, 3}, kBefore},
        {"delimiters only", true, " ,\r\n", 3, {1, 2, 3}, 0, 1, {1, 2, 3}, kBefore},
        {"a missing file", false, "", 3, {1, 2, 3}, 0, 1, {1, 2, 3}, kBefore},
        {"a missing file at length 1", false, "", 1, {4}, 0, 0, {4}, kBefore},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left its file, which would turn a missing-file case into a
        // load. Removing a file that is not there is no error.
        fs::remove(data);
        if (c.file_exists) WriteBytes(data, c.file);
        SteppedQueue q;
        q.SetLength(c.length);
        q.SetSlots(c.slots_before);
        // Write 1 and read 0 are the reverse of what a missing file gives at length 3, so a load
        // that left the indices alone would show.
        q.m.m_write = 1;
        q.m.m_read = 0;
        q.m.m_output_value = kBefore;
        q.SetFileName(data);
        EXPECT_EQ(q.m.m_write, c.write);
        EXPECT_EQ(q.m.m_read, c.read);
        EXPECT_EQ(BitsOf(q.Slots()), BitsOf(c.slots_after));
        EXPECT_EQ(Bits(q.m.m_output_value), Bits(c.front));
    }
}

TEST_F(DataFile, FirstLoadMakesTheBufferAtTheCurrentLength) {
    // The missing file must come first, since the second round writes the file and nothing removes
    // it.
    for (const bool file_exists : {false, true}) {
        SCOPED_TRACE(file_exists ? "a file of two values" : "a missing file");
        if (file_exists) WriteBytes(data, "1, 10, 20\r\n");
        SteppedQueue q;  // length 2, no buffer yet
        // Guards the point of the test: the buffer checked below has to come from the load and not
        // from an earlier event.
        ASSERT_EQ(q.m.m_slots, nullptr);
        q.SetFileName(data);
        ASSERT_NE(q.m.m_slots, nullptr);
        EXPECT_EQ(q.Slots(), file_exists ? std::vector<float>({1, 2}) : std::vector<float>({0, 0}));
        EXPECT_EQ(q.m.m_write, file_exists ? 1 : 0);
    }
}

TEST_F(DataFile, SaveAndLoadAtTheSameLengthGiveTheQueueBack) {
    const unsigned seed = TestSeed();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Values whose text is special: infinities and NaNs of both signs, magnitudes too small for
    // six decimals, and the largest floats, which overflow a float when multiplied by ten.
    const float specials[] = {std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              -0.0f,
                              -1e-9f,
                              0.00000004f,
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min()};
    std::uniform_real_distribution<float> ordinary(-1000.0f, 1000.0f);

    for (int round = 0; round < 20; ++round) {
        const int32_t length = std::uniform_int_distribution<int32_t>(1, 35)(random);
        std::vector<float> slots;
        for (int32_t i = 0; i < length; ++i)
            slots.push_back(random() % 4 == 0 ? specials[random() % std::size(specials)]
                                              : ordinary(random));
        const int32_t write = std::uniform_int_distribution<int32_t>(0, length - 1)(random);
        SCOPED_TRACE(::testing::Message() << "length " << length << ", write index " << write);
        {
            // The saver lives in its own scope, so the file is written and the saver gone before
            // the loader starts.
            SteppedQueue saver;
            saver.SetLength(static_cast<float>(length));
            saver.SetSlots(slots);
            saver.m.m_write = write;
            saver.m.m_read = (write + 1) % length;
            saver.NameFile(data);
            saver.m.Close();
        }
        SteppedQueue loader;
        // The length is sent before the name, so that the first load already has room for all the
        // values.
        loader.SetLength(static_cast<float>(length));
        loader.SetFileName(data);
        EXPECT_EQ(loader.m.m_write, write);
        EXPECT_EQ(loader.m.m_read, (write + 1) % length);
        const std::vector<float> loaded = loader.Slots();
        for (int32_t i = 0; i < length; ++i) {
            const float saved = slots[i];
            if (std::isnan(saved)) {
                // The text keeps a NaN's sign but not its payload, so the bits are not compared.
                EXPECT_TRUE(std::isnan(loaded[i]) && std::signbit(loaded[i]) == std::signbit(saved))
                    << "slot " << i;
            } else if (std::isinf(saved) || std::fabs(saved) < 5e-8f) {
                // Infinities come back as such; values that show as zero
                // come back as a zero of their sign.
                const float expected = std::isinf(saved) ? saved : std::copysign(0.0f, saved);
                // The limit of 5e-8 follows from the format: 4e-8 times ten is 4e-7, which prints
                // as 0.000000, and -1e-9 prints as -0.000000 and comes back as -0.0.
                EXPECT_EQ(Bits(loaded[i]), Bits(expected)) << "slot " << i;
            } else {
                // Six decimals of ten times the value round by up to 5e-7, which is 5e-8 in the
                // slot; the relative term covers float rounding. At 1000 the tolerance is about
                // 1e-4. The largest float has to come back finite, so the scaling by ten must not
                // be done in float.
                EXPECT_NEAR(loaded[i], saved, 5.01e-8 + 1e-7 * std::fabs(saved)) << "slot " << i;
            }
        }
        EXPECT_EQ(Bits(loader.m.m_output_value), Bits(loaded[write]))
            << "the front value is the slot at the write index";
    }
}

// Keeps the real file system and counts the calls of the one faulty
// operation that a test puts in.
struct FaultyFiles : se::FileOperations {
    int faults = 0;
};

// Half of the bytes really reach the temporary before the failure is returned, so there is a
// partial file to clean up.
struct HalfWrite : FaultyFiles {
    bool Write(Handle file, const char* data, size_t size) override {
        ++faults;
        se::FileOperations::Write(file, data, size / 2);
        return false;
    }
};

// Here the temporary is complete and just the last step fails; the save still has to remove it.
struct FailingReplace : FaultyFiles {
    bool MoveOver(const char*, const char*) override {
        ++faults;
        return false;
    }
};

// The bytes are all written, but the save must not replace the old file with data whose flush
// failed.
struct FailingFlush : FaultyFiles {
    bool Flush(Handle) override {
        ++faults;
        return false;
    }
};

// Fails at the first step, so there is neither a handle to close nor a temporary to delete.
struct NoTemporary : FaultyFiles {
    Handle CreateToWrite(const char*) override {
        ++faults;
        return se::platform::kNoFile;
    }
};

TEST_F(DataFile, FailedSaveLeavesTheOldFileAndNoTemporary) {
    const std::string old_text = "1, 10.000000, 20.000000\r\n";
    struct Case {
        const char* name;
        std::unique_ptr<FaultyFiles> files;
    };
    // The cases own the fault objects and outlive each queue below, which keeps using the one it
    // was given until it is destroyed.
    Case cases[] = {{"a write that fails half-way", std::make_unique<HalfWrite>()},
                    {"a complete write whose flush fails", std::make_unique<FailingFlush>()},
                    {"a replace that fails", std::make_unique<FailingReplace>()},
                    {"a temporary that cannot be made", std::make_unique<NoTemporary>()}};
    for (Case& c : cases) {
        for (const bool old_exists : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (old_exists ? ", old file" : ", no file"));
            fs::remove(data);
            if (old_exists) WriteBytes(data, old_text);
            SteppedQueue q;
            // Announces that the host takes reports, so that the failed save can be looked for in
            // host.reports.
            q.m.Dispatch(RequestHostFeatures, 0, HostFeatureReports, nullptr, 0.0f);
            // Thirty zero slots make a text of 303 bytes against the old 25.
            q.SetLength(30);  // a text well beyond the old one
            q.m.m_data_file.UseFiles(*c.files);
            q.NameFile(data);
            // The same fault object serves both rounds of the inner loop; without the reset the
            // second round would count 2.
            c.files->faults = 0;
            q.m.Close();
            // Exactly one also means that the save gave up at the first failure and did not try
            // again.
            EXPECT_EQ(c.files->faults, 1) << "the fault was met";
            ASSERT_EQ(q.host.reports.size(), 1u) << "the failed save is reported";
            // Searching from the end with position 0 tests for a prefix. The reason after the
            // colon is left open.
            EXPECT_EQ(q.host.reports[0].rfind("could not save the queue to " + data + ": ", 0), 0u)
                << q.host.reports[0];
            EXPECT_EQ(ReadBytes(data), old_exists ? old_text : "");
            // ReadBytes gives an empty string for a missing file too, so the directory listing is
            // what shows that no empty file was left.
            EXPECT_EQ(dir.Names(), old_exists ? std::vector<std::string>{"RukelData.txt"}
                                              : std::vector<std::string>{});
        }
    }
}

#ifndef _WIN32
// A real short write: the file size limit stops write() part-way.
TEST_F(DataFile, SaveCutShortByTheFileSizeLimitLeavesTheOldFile) {
    const std::string old_text = "1, 10.000000, 20.000000\r\n";
    WriteBytes(data, old_text);
    SteppedQueue q;
    q.SetLength(30);
    q.NameFile(data);

    rlimit saved_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    // The default action of SIGXFSZ ends the process. Ignored, the write that passes the limit
    // returns an error instead.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    // The 25 bytes of the old file fit in 40, the 303 of the new text do not. Lowering just the
    // soft limit lets the process raise it again.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    q.m.Close();
    // The limit holds for the whole process, so it is restored before the checks write any output.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(ReadBytes(data), old_text);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"RukelData.txt"});
}
#endif

// The file itself is opened for real; only its reported size is made up.
struct SizeFault : se::FileOperations {
    bool known;
    uint64_t size;
    SizeFault(bool known_size, uint64_t reported) : known(known_size), size(reported) {}
    bool SizeOf(Handle, uint64_t& reported) override {
        reported = size;
        return known;
    }
};

TEST_F(DataFile, FileWhoseSizeCannotBeTakenOrHeldLoadsAsMissing) {
    // These are 11 bytes, the size the first case reports together with false, so it is the return
    // value that must stop the load.
    WriteBytes(data, "1, 10, 20\r\n");
    struct Case {
        const char* name;
        SizeFault files;
    };
    std::vector<Case> cases = {
        {"size cannot be taken", SizeFault(false, 11)},
        {"beyond any string", SizeFault(true, std::numeric_limits<uint64_t>::max())},
    };
    // A 32-bit process might just get the largest string.
    if (sizeof(size_t) == 8)
        cases.push_back({"beyond any memory", SizeFault(true, std::string().max_size())});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // UseFiles needs an object that is not const, hence the copy. It is declared before the
        // queue so that it outlives it.
        SizeFault files = c.files;
        SteppedQueue q;
        q.SetLength(2);
        q.SetSlots({5, 6});
        q.m.m_output_value = 7;
        q.m.m_data_file.UseFiles(files);
        q.SetFileName(data);
        EXPECT_EQ(q.m.m_write, 0);
        EXPECT_EQ(q.m.m_read, 1);
        EXPECT_EQ(q.Slots(), std::vector<float>({5, 6}));
        EXPECT_EQ(q.m.m_output_value, 7);
    }
}

#ifndef _WIN32
// A File Name of a folder, a FIFO without a writer or a device is refused
// at once, as a missing file is: the open waits for no writer and what is
// not a regular file is not read.
TEST_F(DataFile, FileNameOfAFolderFifoOrDeviceIsRefusedAtOnce) {
    const std::string folder = dir.File("folder");
    fs::create_directory(folder);
    const std::string fifo = dir.File("queue.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {folder, fifo, std::string("/dev/null"), std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        SteppedQueue q;
        q.SetLength(2);
        q.SetSlots({5, 6});
        q.m.m_write = 1;
        q.m.m_read = 0;
        q.m.m_output_value = 7;
        std::string text = "untouched";
        // Runs on another thread so that an open that blocks becomes a failure and not a hung
        // test. It calls Read directly as well, to check its result and that the text is left
        // alone.
        auto load = std::async(std::launch::async, [&] {
            q.SetFileName(name);
            return q.m.m_data_file.Read(text);
        });
        if (load.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "the load waits";
            // A writer that comes and goes lets a waiting open go on.
            while (load.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout)
                close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // get() also waits for the thread to end, after which the queue's state can be read here.
        EXPECT_FALSE(load.get()) << "read as a file";
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(q.m.m_write, 0);
        EXPECT_EQ(q.m.m_read, 1);
        EXPECT_EQ(q.Slots(), std::vector<float>({5, 6}));
        EXPECT_EQ(q.m.m_output_value, 7);
    }
}
#endif

TEST_F(DataFile, FileHeldExclusivelyElsewhereIsNeitherReadWrittenNorDeleted) {
    const std::string old_text = "1, 10.000000, 20.000000\r\n";
    WriteBytes(data, old_text);
    SteppedQueue q;
    q.SetLength(2);
    q.SetSlots({5, 6});
    {
        // The hold ends with this scope, before the file is read back and loaded again.
        ExclusiveHold hold(data);
        ASSERT_TRUE(hold.Held());
        q.SetFileName(data);
        EXPECT_EQ(q.Slots(), std::vector<float>({5, 6})) << "loaded as a missing file";
        EXPECT_EQ(q.m.m_write, 0);
        EXPECT_EQ(q.m.m_read, 1);

        // Close would save over the file and Clear would delete it; both meet the hold.
        q.m.Close();
        q.ClearYes();
    }
    EXPECT_EQ(ReadBytes(data), old_text) << "neither written nor deleted";
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"RukelData.txt"});

    // Released, the same file loads.
    q.SetFileName(data);
    EXPECT_EQ(q.Slots(), std::vector<float>({1, 2}));
}

TEST_F(DataFile, ClearDeletesTheFile) {
    WriteBytes(data, "1, 10, 20\r\n");
    SteppedQueue q;
    q.SetFileName(data);
    q.ClearYes();
    EXPECT_FALSE(fs::exists(data));
    q.ClearYes();  // no file any more: nothing happens
    EXPECT_TRUE(dir.Names().empty());
}

// The full name of the platform layer: the working directory and the name,
// or an absolute name as it is, only when it fits with its terminating zero.
TEST(FullFileName, FitsItsCapacityOrIsRefused) {
    // The expected full name for relative and absolute cases alike, since the absolute cases pass
    // this very string.
    const std::string joined = (fs::current_path() / "queue.txt").string();
    struct Case {
        const char* name;
        std::string file_name;
        size_t capacity;
        bool made;
    };
    // The capacity counts the terminating zero: a name of n characters needs n + 1, and a capacity
    // of n is refused.
    const Case cases[] = {
        {"a relative name with room to spare", "queue.txt", se::platform::kFullNameCapacity, true},
        {"a relative name that just fits", "queue.txt", joined.size() + 1, true},
        {"a relative name one byte short", "queue.txt", joined.size(), false},
        {"an absolute name that just fits", joined, joined.size() + 1, true},
        {"an absolute name one byte short", joined, joined.size(), false},
        {"an empty name", "", se::platform::kFullNameCapacity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the function is told about, filled with a marker that must survive,
        // in refused cases too.
        std::vector<char> full(c.capacity + 1, '#');
        const bool made = se::platform::FullFileName(c.file_name.c_str(), full.data(), c.capacity);
        EXPECT_EQ(made, c.made);
        if (made) {
            EXPECT_EQ(std::string(full.data()), joined);
        }
        EXPECT_EQ(full[c.capacity], '#') << "written beyond its capacity";
    }
}

// A File Name change fixes the module's own full path of the name, and the
// save at close goes there after the host has left the folder; the text the
// host wrote stays as it was.
TEST_F(DataFile, FileNameChangeKeepsTheHostsTextAndFixesTheFullPath) {
    for (const FolderDepth& c : FolderDepths()) {
        SCOPED_TRACE(c.name);
        const fs::path folder = MadeFolder(dir.Path(), c.levels);
        SteppedQueue q;
        {
            // The working directory is changed just for the File Name event, so the save at Close
            // below runs from another folder.
            WorkingDirectory given(folder);
            q.SetFileName("RukelData.txt");
        }
        const std::string expected = (folder / "RukelData.txt").string();
        EXPECT_STREQ(q.m.m_file_name, "RukelData.txt");
        EXPECT_EQ(std::string(q.m.m_data_file.Name()), expected);
        q.m.Close();
        EXPECT_EQ(ReadBytes(expected), "0, 0.000000, 0.000000\r\n");
    }
}

enum class Action { LoadFile, LoadMissing, Step, Clear, Length2, Length3, Length5 };

// The slots, indices and front value are those after the last action.
struct ReloadCase {
    const char* name;
    std::vector<Action> actions;
    std::vector<float> slots;
    int32_t write, read;
    float front;
};

// A host may send the File Name before the Queue Length: the first growth of
// the queue after a load, before any step or clear, reads the file again.
TEST_F(DataFile, FirstGrowthAfterALoadReadsTheFileAgain) {
    // A new queue holds two slots, so a first load of this gives slots 1 and 2, write 3 mod 2 = 1,
    // read 0 and front 2. The other three values are lost unless the file is read again.
    const std::string saved = "3, 10.000000, 20.000000, 30.000000, 40.000000, 50.000000\r\n";
    using enum Action;
    // In the step case, 7 goes into slot 1, write wraps to 0, the front becomes slot 0 = 1 and
    // read moves to 1; growing then adds zeros. In the last case the second load gives write 3 and
    // front 4; shrinking to 2 wraps write to 1 and read to 0, and the later growth keeps both,
    // along with the front.
    const ReloadCase cases[] = {
        {"grown right after the load", {LoadFile, Length5}, {1, 2, 3, 4, 5}, 3, 4, 4},
        {"a step first: only what was loaded survives", {LoadFile, Step, Length5},
         {1, 7, 0, 0, 0}, 0, 1, 1},
        {"a clear first", {LoadFile, Clear, Length5}, {0, 0, 0, 0, 0}, 1, 0, 0},
        {"a shrink first", {Length3, LoadFile, Length2, Length5}, {1, 2, 0, 0, 0}, 0, 1, 1},
        {"a later load of a missing file", {LoadFile, LoadMissing, Length5}, {1, 2, 0, 0, 0}, 0,
         1, 2},
        {"only the first growth", {LoadFile, Length5, Length2, Length5}, {1, 2, 0, 0, 0}, 1, 0, 4},
    };
    for (const ReloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case because Clear deletes it.
        WriteBytes(data, saved);
        SteppedQueue q;
        for (Action action : c.actions) {
            switch (action) {
                case LoadFile: q.SetFileName(data); break;
                // A load that finds no file also cancels the pending second read of the earlier
                // one, while the slots and front value it loaded stay.
                case LoadMissing: q.SetFileName(dir.File("missing.txt")); break;
                case Step: q.Step(7); break;
                case Clear: q.ClearYes(); break;
                case Length2: q.SetLength(2); break;
                case Length3: q.SetLength(3); break;
                case Length5: q.SetLength(5); break;
            }
        }
        EXPECT_EQ(q.Slots(), c.slots);
        EXPECT_EQ(q.m.m_write, c.write);
        EXPECT_EQ(q.m.m_read, c.read);
        EXPECT_EQ(q.m.m_output_value, c.front);
    }
}

}  // namespace
}  // namespace unit
