// The kit's data file service on real files: the answers it gives, the
// exclusive opens of the platform layer, a replace over longer files, the
// order in which a replace reaches the system, reads that the system
// interrupts or cuts short, the temporary's name and its room, and the name
// fixed in its folder when it is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "se_sdk/DataFile.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace {

// A system call of the process on a file, while a test collects them.
struct SystemCall {
    std::string function;
    bool folder;
    dev_t device;
    ino_t inode;
    std::string to;  // rename: the new name
};
std::vector<SystemCall>* g_calls = nullptr;

// While a test sets it, what the next reads give before the C library's
// own: -1 a read interrupted before any byte (EINTR), n one cut short after
// at most n bytes.
std::vector<ssize_t>* g_read_results = nullptr;

template <class Function>
Function* Real(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

void Record(const char* function, int fd) {
    struct stat info;
    if (g_calls != nullptr && fstat(fd, &info) == 0)
        g_calls->push_back({function, S_ISDIR(info.st_mode), info.st_dev, info.st_ino, {}});
}

}  // namespace

// This program's functions come before the C library's, which they call.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = Real<ssize_t(int, const void*, size_t)>("write");
    Record("write", fd);
    return real(fd, data, size);
}
extern "C" int fsync(int fd) {
    static const auto real = Real<int(int)>("fsync");
    Record("fsync", fd);
    return real(fd);
}
extern "C" int close(int fd) {
    static const auto real = Real<int(int)>("close");
    Record("close", fd);
    return real(fd);
}
extern "C" ssize_t read(int fd, void* data, size_t size) {
    static const auto real = Real<ssize_t(int, void*, size_t)>("read");
    if (g_read_results == nullptr || g_read_results->empty()) return real(fd, data, size);
    const ssize_t result = g_read_results->front();
    g_read_results->erase(g_read_results->begin());
    if (result < 0) {
        errno = EINTR;
        return -1;
    }
    return real(fd, data, std::min(size, static_cast<size_t>(result)));
}
extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int(const char*, const char*)>("rename");
    if (g_calls != nullptr) g_calls->push_back({"rename", false, 0, 0, to});
    return real(from, to);
}
#endif

namespace unit {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using se::platform::kNoFile;

class KitDataFile : public ::testing::Test {
protected:
    ScratchDirectory dir;
    std::string data = dir.File("state.txt");
    se::DataFile file;

    void SetUp() override { file.TakeName(data.c_str()); }

    std::string Temporary() {
        char name[se::DataFile::kTemporaryCapacity];
        EXPECT_TRUE(file.TemporaryName(name, sizeof name));
        return name;
    }
};

// [guide:data-file-seam]
// A move that fails, for the replace that must then leave all as it was.
struct FailingMove : se::FileOperations {
    bool MoveOver(const char*, const char*) override { return false; }
};
// [guide:end]

// A size taken larger than the file's, as when the file shrinks between
// the size and the read: the read delivers fewer bytes than asked.
struct LargerSize : se::FileOperations {
    bool SizeOf(Handle file, uint64_t& size) override {
        if (!se::FileOperations::SizeOf(file, size)) return false;
        size += 7;
        return true;
    }
};

struct NoSize : se::FileOperations {
    bool SizeOf(Handle, uint64_t&) override { return false; }
};

// A create that fails after it has made the file, as one whose handle
// cannot be set up.
struct CreateFailsAfterMakingTheFile : se::FileOperations {
    Handle CreateToWrite(const char* name) override {
        se::FileOperations::Close(se::FileOperations::CreateToWrite(name));
        return kNoFile;
    }
};

// Every call answers whether it did what it was asked; the file is left as
// it was whenever the answer is no, and a read gives exactly the bytes it
// read.
TEST_F(KitDataFile, EveryCallAnswersWhetherItWasDone) {
    const std::string old_text = "old\r\n";
    enum class Before { NoFile, File, FileHeldElsewhere };
    enum class Call { Read, Replace, Delete };
    FailingMove failing_move;
    LargerSize larger_size;
    NoSize no_size;
    CreateFailsAfterMakingTheFile failed_create;
    struct Case {
        const char* name;
        Before before;
        se::FileOperations* files;  // null: the system's
        Call call;
        bool done;
        const char* file_after;  // null: no file
    };
    const Case cases[] = {
        {"read of a file", Before::File, nullptr, Call::Read, true, "old\r\n"},
        {"read of a missing file", Before::NoFile, nullptr, Call::Read, false, nullptr},
        {"read of a file held elsewhere", Before::FileHeldElsewhere, nullptr, Call::Read, false,
         "old\r\n"},
        {"read that delivers less than the size", Before::File, &larger_size, Call::Read, true,
         "old\r\n"},
        {"read whose size cannot be taken", Before::File, &no_size, Call::Read, false, "old\r\n"},
        {"replace of a file", Before::File, nullptr, Call::Replace, true, "new"},
        {"replace of a missing file", Before::NoFile, nullptr, Call::Replace, true, "new"},
        {"replace of a file held elsewhere", Before::FileHeldElsewhere, nullptr, Call::Replace,
         false, "old\r\n"},
        {"replace whose move fails", Before::File, &failing_move, Call::Replace, false, "old\r\n"},
        {"replace whose temporary cannot be created", Before::File, &failed_create, Call::Replace,
         false, "old\r\n"},
        {"creation of a file whose temporary cannot be created", Before::NoFile, &failed_create,
         Call::Replace, false, nullptr},
        {"delete of a file", Before::File, nullptr, Call::Delete, true, nullptr},
        {"delete of a missing file", Before::NoFile, nullptr, Call::Delete, false, nullptr},
        {"delete of a file held elsewhere", Before::FileHeldElsewhere, nullptr, Call::Delete,
         false, "old\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data);
        if (c.before != Before::NoFile) WriteBytes(data, old_text);
        if (c.files != nullptr) file.UseFiles(*c.files);
        bool done = false;
        std::string text = "untouched";
        {
            std::optional<ExclusiveHold> hold;
            if (c.before == Before::FileHeldElsewhere) {
                ASSERT_TRUE(hold.emplace(data).Held());
            }
            switch (c.call) {
                case Call::Read: done = file.Read(text); break;
                case Call::Replace: done = file.Replace("new"); break;
                case Call::Delete: done = file.Delete(); break;
            }
        }
        file.UseFiles(se::SystemFileOperations());
        EXPECT_EQ(done, c.done);
        if (c.call == Call::Read) {
            EXPECT_EQ(text, c.done ? old_text : "untouched");
        }
        if (c.file_after == nullptr) {
            EXPECT_TRUE(dir.Names().empty());
        } else {
            EXPECT_EQ(dir.Names(), Names{"state.txt"}) << "no temporary left beside it";
            EXPECT_EQ(ReadBytes(data), c.file_after);
        }
    }
}

// The platform's exclusive opens, as two instances with the same file name
// make them: while the first is held, the second is refused and changes
// nothing; once the first is closed, the second succeeds.
TEST_F(KitDataFile, SecondExclusiveOpenOfAFileIsRefusedWhileTheFirstIsHeld) {
    using Handle = se::platform::FileHandle;
    enum class Open { Read, Create, Claim };
    const char* const kOpenNames[] = {"an open to read", "an open to write", "a claim to replace"};
    // On Windows a claim holds nothing: it only tries the open.
#ifdef _WIN32
    const Open firsts[] = {Open::Read, Open::Create};
#else
    const Open firsts[] = {Open::Read, Open::Create, Open::Claim};
#endif
    const auto open = [&](Open kind, Handle& held) {
        held = kNoFile;
        switch (kind) {
            case Open::Read: held = se::platform::OpenFileToRead(data.c_str()); return held != kNoFile;
            case Open::Create: held = se::platform::CreateFileToWrite(data.c_str()); return held != kNoFile;
            case Open::Claim:
                return se::platform::ClaimReplaceTarget(data.c_str(), held) ==
                       se::platform::ReplaceTarget::Claimed;
        }
        return false;
    };
    const std::string kept = "kept\r\n";
    for (const Open first : firsts) {
        for (const Open second : {Open::Read, Open::Create, Open::Claim}) {
            SCOPED_TRACE(::testing::Message() << kOpenNames[static_cast<int>(first)] << ", then "
                                              << kOpenNames[static_cast<int>(second)]);
            WriteBytes(data, kept);
            Handle held_first = kNoFile;
            ASSERT_TRUE(open(first, held_first));
            if (first == Open::Create) {
                ASSERT_TRUE(se::platform::WriteToFile(held_first, kept.data(), kept.size()));
            }
            Handle held_second = kNoFile;
            EXPECT_FALSE(open(second, held_second)) << "the second open succeeded";
            se::platform::CloseFile(held_second);
            EXPECT_FALSE(se::platform::DeleteFileNamed(data.c_str())) << "deleted while held";
            se::platform::CloseFile(held_first);
            EXPECT_EQ(ReadBytes(data), kept) << "changed by the refused open";

            EXPECT_TRUE(open(second, held_second)) << "refused after the first was closed";
            se::platform::CloseFile(held_second);
        }
    }
}

// What a replace finds in place of the file or its temporary, a stale one
// of a save that was cut off for example, leaves no old bytes behind.
TEST_F(KitDataFile, ReplaceOverLongerFilesLeavesNoOldTail) {
    const std::string text = "1, 0.000000\r\n";
    const std::string longer(700, 'x');
    struct Case {
        const char* name;
        bool file, temporary;
    };
    const Case cases[] = {{"no file", false, false},
                          {"a longer file", true, false},
                          {"a longer stale temporary", false, true},
                          {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data);
        if (c.file) WriteBytes(data, longer);
        if (c.temporary) WriteBytes(Temporary(), longer);
        EXPECT_TRUE(file.Replace(text));
        EXPECT_EQ(ReadBytes(data), text);
        EXPECT_EQ(dir.Names(), Names{"state.txt"});
    }
}

// A temporary that no other instance or process writes: each data file of
// a process has its own, and another process's differ.
TEST_F(KitDataFile, TemporaryNamesAreNeverShared) {
    struct OtherProcess : se::FileOperations {
        uint32_t ProcessNumber() override { return se::platform::ProcessNumber() + 1; }
    } other_process;
    se::DataFile same_name;
    same_name.TakeName(data.c_str());
    se::DataFile in_other_process(other_process);
    in_other_process.TakeName(data.c_str());
    const auto temporary_of = [](se::DataFile& of) {
        char name[se::DataFile::kTemporaryCapacity];
        return of.TemporaryName(name, sizeof name) ? std::string(name) : std::string();
    };
    const std::string mine = Temporary();
    EXPECT_EQ(mine.rfind(data + ".~", 0), 0u) << mine;
    EXPECT_NE(temporary_of(same_name), mine);
    EXPECT_NE(temporary_of(in_other_process), mine);

    char short_room[8];
    EXPECT_FALSE(file.TemporaryName(short_room, sizeof short_room));
}

// A temporary's name that does not fit the buffer is refused, and nothing
// is written beyond the buffer; one that fits, just or with room, is made.
TEST_F(KitDataFile, TemporaryNameFitsItsBufferOrIsRefused) {
    const std::string temporary = Temporary();
    const size_t needed = temporary.size() + 1;
    const std::string guard(16, '#');
    for (size_t capacity = 0; capacity <= needed + 1; ++capacity) {
        SCOPED_TRACE(::testing::Message() << capacity << " bytes for " << needed);
        std::string buffer(capacity, '#');
        buffer += guard;
        const bool made = file.TemporaryName(buffer.data(), capacity);
        EXPECT_EQ(made, capacity >= needed);
        if (made) {
            EXPECT_EQ(std::string(buffer.c_str()), temporary);
        }
        EXPECT_EQ(buffer.substr(capacity), guard) << "written beyond the buffer";
    }
}

// Files held in memory, by name, so that a name longer than the file
// system takes is a file all the same. The full name is the name as given.
struct FilesInMemory : se::FileOperations {
    std::map<std::string, std::string> files;
    std::vector<std::string> created;  // by handle, from 1

    Handle CreateToWrite(const char* name) override {
        created.push_back(name);
        files[name].clear();
        return static_cast<Handle>(created.size());
    }
    bool Write(Handle file, const char* data, size_t size) override {
        files[created[static_cast<size_t>(file) - 1]].append(data, size);
        return true;
    }
    bool Flush(Handle) override { return true; }
    void Close(Handle) override {}
    ReplaceTarget ClaimTarget(const char* name, Handle& held) override {
        held = kNoFile;
        return files.count(name) != 0 ? ReplaceTarget::Claimed : ReplaceTarget::Absent;
    }
    bool MoveOver(const char* from, const char* to) override {
        auto moved = files.extract(from);
        if (moved.empty()) return false;
        files[to] = std::move(moved.mapped());
        return true;
    }
    bool Delete(const char* name) override { return files.erase(name) != 0; }
    bool FullName(const char*, char*, size_t) override { return false; }
};

// The longest name a data file takes still has room for its temporary, and
// its replace goes through.
TEST_F(KitDataFile, LongestNameGetsItsTemporaryAndItsSave) {
    FilesInMemory memory;
    se::DataFile longest_file(memory);
    const std::string longest(se::DataFile::kNameCapacity - 1, 'n');
    longest_file.TakeName(longest.c_str());
    ASSERT_EQ(longest_file.Name(), longest);
    char temporary[se::DataFile::kTemporaryCapacity];
    ASSERT_TRUE(longest_file.TemporaryName(temporary, sizeof temporary));
    EXPECT_EQ(std::string(temporary).rfind(longest + ".~", 0), 0u);
    EXPECT_TRUE(longest_file.Replace("saved"));
    EXPECT_EQ(memory.created, std::vector<std::string>{temporary});
    EXPECT_EQ(memory.files, (std::map<std::string, std::string>{{longest, "saved"}}));
}

// The name is fixed to a full one when it is taken: a later change of the
// working directory moves neither the read, the replace nor the delete.
TEST_F(KitDataFile, NameStaysInTheFolderWhereItWasTaken) {
    const fs::path elsewhere = dir.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    for (const FolderDepth& c : FolderDepths()) {
        SCOPED_TRACE(c.name);
        const fs::path folder = MadeFolder(dir.Path() / "given", c.levels);
        if (c.levels > 0) {
            ASSERT_GT(folder.string().size(), 300u);
        }
        {
            WorkingDirectory given(folder);
            file.TakeName("state.txt");
        }
        EXPECT_EQ(file.Name(), (folder / "state.txt").string());

        WorkingDirectory later(elsewhere);
        WriteBytes("state.txt", "not this one");
        EXPECT_TRUE(file.Replace("saved"));
        std::string read;
        EXPECT_TRUE(file.Read(read));
        EXPECT_EQ(read, "saved");
        EXPECT_EQ(ReadBytes((folder / "state.txt").string()), "saved");
        EXPECT_TRUE(file.Delete());
        EXPECT_FALSE(fs::exists(folder / "state.txt"));
        EXPECT_EQ(ReadBytes("state.txt"), "not this one");
    }
}

// A name that cannot be held names no file: nothing is read, written or
// deleted, here or anywhere.
TEST_F(KitDataFile, NameThatCannotBeHeldNamesNoFile) {
    struct Case {
        const char* name;
        std::string given;
    };
    const Case cases[] = {
        {"an empty name", ""},
        {"a name beyond the room for a name", std::string(se::DataFile::kNameCapacity, 'n')},
    };
    WorkingDirectory inside(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.TakeName(c.given.c_str());
        EXPECT_STREQ(file.Name(), "");
        std::string text;
        EXPECT_FALSE(file.Read(text));
        EXPECT_FALSE(file.Replace("text"));
        EXPECT_FALSE(file.Delete());
        EXPECT_TRUE(dir.Names().empty());
    }
}

#ifndef _WIN32
// A read that the system interrupts before any byte (EINTR: a signal
// handled without SA_RESTART) or cuts short goes on until the whole file is
// read.
TEST_F(KitDataFile, InterruptedOrShortReadsStillReadTheWholeFile) {
    const std::string text = "3, 10.000000, 20.000000, 30.000000\r\n";
    WriteBytes(data, text);
    struct Case {
        const char* name;
        std::vector<ssize_t> results;
    };
    const Case cases[] = {
        {"interrupted before any byte", {-1}},
        {"interrupted, cut short, interrupted again", {-1, 5, -1}},
        {"one byte at a time", std::vector<ssize_t>(text.size(), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ssize_t> results = c.results;
        std::string read = "untouched";
        g_read_results = &results;
        const bool done = file.Read(read);
        g_read_results = nullptr;
        EXPECT_TRUE(results.empty()) << "the reads were not made";
        EXPECT_TRUE(done);
        EXPECT_EQ(read, text);
    }
}

// The temporary is written, its data committed to the device, closed, and
// only then moved over the file; the folder's entry for the new file is
// committed after the move. Otherwise a power loss may keep the move and
// lose the data, or keep the data and lose the move.
TEST_F(KitDataFile, ReplaceWritesSyncsClosesMovesThenSyncsTheFolder) {
    WriteBytes(data, "1, 10.000000, 20.000000\r\n");
    std::vector<SystemCall> calls;
    g_calls = &calls;
    const bool replaced = file.Replace("0, 30.000000, 40.000000\r\n");
    g_calls = nullptr;
    ASSERT_TRUE(replaced);

    struct stat now_in_place, folder;
    ASSERT_EQ(stat(data.c_str(), &now_in_place), 0);
    ASSERT_EQ(stat(dir.Path().c_str(), &folder), 0);
    std::vector<std::string> seen;
    for (const SystemCall& call : calls) {
        if (call.function == "rename") {
            seen.push_back(call.to == data ? "rename to the file" : "rename to " + call.to);
        } else if (!call.folder && call.device == now_in_place.st_dev &&
                   call.inode == now_in_place.st_ino) {
            seen.push_back(call.function + " of the temporary");
        } else if (call.folder && call.function == "fsync") {
            const bool its = call.device == folder.st_dev && call.inode == folder.st_ino;
            seen.push_back(its ? "fsync of its folder" : "fsync of another folder");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"write of the temporary", "fsync of the temporary",
                                              "close of the temporary", "rename to the file",
                                              "fsync of its folder"}));
}
#endif

}  // namespace
}  // namespace unit
