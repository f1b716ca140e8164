// The host's outputs: a file appears under its name only complete; a device,
// a pipe or standard output is written in place and never replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include "platform/host/outputs/output_file.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/devices_and_pipes.h"

namespace {

namespace fs = std::filesystem;
using host::OutputFile;
using tarnvale_test::ScratchDirectory;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FilesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class OutputFileTest : public testing::Test {
protected:
    ScratchDirectory scratch{"tarnvale-output"};
    std::string error;
};

TEST_F(OutputFileTest, AFileGetsItsNameOnlyWhenCommitted) {
    struct Case {
        const char* name;
        const char* before;  // null: the name does not exist yet
    };
    for (const Case c : {Case{"new", nullptr}, Case{"old", "the old contents"}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = scratch / c.name;
        if (c.before) std::ofstream(path) << c.before;
        std::unique_ptr<OutputFile> out = OutputFile::Open(path.string(), error);
        ASSERT_TRUE(out) << error;
        EXPECT_FALSE(out->IsStream());
        EXPECT_TRUE(out->Write("new contents", 12));
        EXPECT_TRUE(out->WriteAt(0, "N", 1));
        // Until then the name holds what it held before.
        EXPECT_EQ(fs::exists(path), c.before != nullptr);
        if (c.before) {
            EXPECT_EQ(ReadFile(path), c.before);
        }
        EXPECT_EQ(out->Commit(), "");
        EXPECT_EQ(ReadFile(path), "New contents");
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
    }
    EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"new", "old"}));  // no temporary left
}

TEST_F(OutputFileTest, ADiscardedFileLeavesTheNameAsItWas) {
    const fs::path old = scratch / "old";
    std::ofstream(old) << "kept";
    for (const fs::path& path : {old, scratch / "new"}) {
        std::unique_ptr<OutputFile> out = OutputFile::Open(path.string(), error);
        ASSERT_TRUE(out) << error;
        out->Write("lost", 4);
    }  // dropped without Commit
    EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"old"}));
    EXPECT_EQ(ReadFile(old), "kept");
}

TEST_F(OutputFileTest, ALinkToAFileStaysALink) {
    std::ofstream(scratch / "target") << "old";
    fs::create_symlink("target", scratch / "link");
    std::unique_ptr<OutputFile> out = OutputFile::Open((scratch / "link").string(), error);
    ASSERT_TRUE(out) << error;
    out->Write("new", 3);
    EXPECT_EQ(out->Commit(), "");
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    EXPECT_EQ(ReadFile(scratch / "target"), "new");
}

TEST_F(OutputFileTest, NamesThatCannotBeWrittenFailAtOnce) {
    fs::create_directory(scratch / "folder");
    std::ofstream(scratch / "file") << "x";
    for (const fs::path& path : {scratch / "folder", scratch / "missing" / "x", scratch / "file" / "x"}) {
        SCOPED_TRACE(path);
        error.clear();
        EXPECT_FALSE(OutputFile::Open(path.string(), error));
        EXPECT_NE(error.find("cannot write '" + path.string() + "'"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(scratch / "folder"));
}

TEST_F(OutputFileTest, APipeIsStreamedAndStaysAPipe) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        tarnvale_test::FifoReader reader(scratch / "pipe");
        ASSERT_TRUE(reader.made());
        std::unique_ptr<OutputFile> out = OutputFile::Open(reader.path().string(), error);
        ASSERT_TRUE(out) << error;
        EXPECT_TRUE(out->IsStream());
        out->Write("streamed ", 9);
        EXPECT_FALSE(out->WriteAt(0, "x", 1));  // a stream cannot go back
        if (commit) {
            EXPECT_EQ(out->Commit(), "");
        } else {
            out->Discard();  // what was sent is sent; the pipe stays
        }
        EXPECT_EQ(reader.Bytes(), "streamed ");
        EXPECT_TRUE(tarnvale_test::IsFifo(reader.path()));
        EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"pipe"}));
        fs::remove(reader.path());
    }
}

// A pipe whose reader has gone (`| head`): the writes end, but that is the
// reader's choice, not a failure to report.
TEST_F(OutputFileTest, APipeWhoseReaderHasGoneEndsQuietly) {
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const fs::path pipe = scratch / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::unique_ptr<OutputFile> out = OutputFile::Open(pipe.string(), error);
    ASSERT_TRUE(out) << error;
    EXPECT_FALSE(out->readerGone());
    ::close(reader);
    out->Write(std::string(100000, 'x'));
    EXPECT_TRUE(out->failed());
    EXPECT_TRUE(out->readerGone());
    EXPECT_TRUE(OutputFile::AnyReaderGone());
    EXPECT_EQ(out->Commit(), "");
    ::signal(SIGPIPE, previous);
    EXPECT_TRUE(tarnvale_test::IsFifo(pipe));
}

// A device that refuses every write, as a full disk does: the error is one
// line, and the device node is still the device.
TEST_F(OutputFileTest, AFullDeviceIsAWriteErrorAndStaysADevice) {
    const fs::path device = tarnvale_test::MakeFullDevice(scratch.path());
    if (device.empty()) GTEST_SKIP() << "making a device node needs root";
    std::unique_ptr<OutputFile> out = OutputFile::Open(device.string(), error);
    ASSERT_TRUE(out) << error;
    EXPECT_TRUE(out->IsStream());
    out->Write("x", 1);
    const std::string failure = out->Commit();
    EXPECT_EQ(failure, "cannot write '" + device.string() + "': No space left on device");
    EXPECT_TRUE(tarnvale_test::IsFullDevice(device));
    EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"full"}));
}

// A disk that fills up while a file is written: the limit on file size stands
// in for it. Nothing is left, neither under the name nor beside it.
TEST_F(OutputFileTest, AFileThatCannotBeCompletedLeavesNothing) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::unique_ptr<OutputFile> out = OutputFile::Open((scratch / "big").string(), error);
    ASSERT_TRUE(out) << error;
    const std::string block(4096, 'x');
    bool written = true;
    for (int i = 0; i < 100 && written; ++i) written = out->Write(block);
    const std::string failure = out->Commit();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_TRUE(out->failed());
    EXPECT_EQ(failure, "cannot write '" + (scratch / "big").string() + "': File too large");
    EXPECT_TRUE(FilesIn(scratch.path()).empty());
}

}  // namespace
