// Files over the win32 layer, memory files, and archives over both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/archive.h"
#include "mfc/file.h"
#include "testkit/temp_dir.h"

namespace {

TEST(MemFile, GrowsReadsSeeksAndTruncates) {
    CMemFile f(16);
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    EXPECT_EQ(f.GetPosition(), 11u);
    f.Seek(20, CFile::begin);  // past the end: a write fills the gap with zeros
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 21u);
    EXPECT_EQ(f.GetData()[15], 0);
    f.SeekToBegin();
    char buf[32] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 21u);
    EXPECT_STREQ(buf, "hello world");
    EXPECT_EQ(f.Read(buf, 1), 0u);
    f.SetLength(5);
    EXPECT_EQ(f.GetPosition(), 5u);
    EXPECT_EQ(f.SeekToEnd(), 5u);
    EXPECT_THROW(f.Seek(-6, CFile::current), CFileException);
    EXPECT_THROW(f.LockRange(0, 1), CNotSupportedException);
}

TEST(MemFile, FixedBlockCannotGrow) {
    BYTE block[4] = {1, 2, 3, 4};
    CMemFile f(block, 4);
    EXPECT_EQ(f.GetLength(), 4u);  // a fixed block is the file's contents
    f.Write("ab", 2);
    EXPECT_EQ(block[0], 'a');  // writes go into the caller's block
    EXPECT_THROW(f.Write("xyz", 3), CMemoryException);
    EXPECT_EQ(f.Detach(), block);
    EXPECT_EQ(f.GetLength(), 0u);
}

TEST(MemFile, GrowableAttachCopiesInsteadOfReallocating) {
    BYTE block[4] = {9, 9, 9, 9};
    CMemFile f(block, 4, 8);
    EXPECT_EQ(f.GetLength(), 0u);  // a growable block starts empty
    f.Write("abcdef", 6);
    EXPECT_EQ(block[0], 9);  // the caller's block is left alone
    EXPECT_EQ(f.GetLength(), 6u);
    BYTE* own = f.Detach();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(own), 6), "abcdef");
    CMemFile::Free(own);
}

class FileTest : public testkit::TempDirTest {};

TEST_F(FileTest, CreateWriteReadSeek) {
    std::string path = File("a.bin");
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
        f.Write("0123456789", 10);
        EXPECT_EQ(f.GetLength(), 10u);
        EXPECT_EQ(f.Seek(-4, CFile::end), 6);
        char buf[8] = {};
        EXPECT_EQ(f.Read(buf, 8), 4u);
        EXPECT_STREQ(buf, "6789");
        f.SetLength(3);
        EXPECT_EQ(f.GetLength(), 3u);
        EXPECT_EQ(f.GetFileName(), "a.bin");
        f.Close();
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_EQ(testkit::ReadFileBytes(path), "012");

    // modeCreate without modeNoTruncate empties an existing file; with it keeps it.
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 3u);
    }
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
    }
}

TEST_F(FileTest, OpenFailuresCarryTheSystemError) {
    CFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(File("missing.ddf").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_lOsError, 2);
    EXPECT_FALSE(f.Open(File("no/such/folder.ddf").c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_lOsError, 3);
    EXPECT_EQ(e.m_cause, CFileException::badPath);
    try {
        CFile g(File("missing.ddf").c_str(), CFile::modeRead);
        ADD_FAILURE();
    } catch (const CFileException& thrown) {
        EXPECT_EQ(thrown.m_lOsError, 2);
    }
}

TEST_F(FileTest, ShareModesConflict) {
    std::string path = File("db.ddf");
    testkit::WriteFileBytes(path, "x");
    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
    CFile second;
    CFileException e;
    // Another reader that shares reading is fine; a writer is refused.
    EXPECT_TRUE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    second.Close();
    EXPECT_FALSE(second.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(e.m_lOsError, 32);
    reader.Close();
    EXPECT_TRUE(second.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive));
    CFile third;
    EXPECT_FALSE(third.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &e));
}

TEST_F(FileTest, RangeLocksBelongToTheHandle) {
    std::string path = File("locks.blb");
    testkit::WriteFileBytes(path, "");
    CFile a(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
    CFile b(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
    a.LockRange(0x7FFFFFFF, 1);
    try {
        b.LockRange(0x7FFFFFFF, 1);
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::lockViolation);
    }
    EXPECT_THROW(b.UnlockRange(0x7FFFFFFF, 1), CFileException);
    a.UnlockRange(0x7FFFFFFF, 1);
    b.LockRange(0x7FFFFFFF, 1);
    b.UnlockRange(0x7FFFFFFF, 1);
}

TEST_F(FileTest, ArchiveOverAFileRoundTrips) {
    std::string path = File("defs.ddf");
    std::string longText(70000, 'k');
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
        CArchive ar(&f, CArchive::store, 4096);
        ar << CString("CodeBase Drive Version for Zel 3.0") << 301 << CString(longText);
        for (int i = 0; i < 3000; ++i) ar << i;
        ar.Close();
        f.Close();
    }
    std::string bytes = testkit::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 1u + 34 + 4 + 7 + 70000 + 3000 * 4);
    EXPECT_EQ(bytes[0], 34);
    EXPECT_EQ(bytes.substr(1, 34), "CodeBase Drive Version for Zel 3.0");

    CFile f(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    CArchive ar(&f, CArchive::load, 4096);
    CString version, text;
    int number = 0;
    ar >> version >> number >> text;
    EXPECT_EQ(number, 301);
    EXPECT_EQ(text.GetLength(), 70000);
    int last = -1;
    for (int i = 0; i < 3000; ++i) ar >> last;
    EXPECT_EQ(last, 2999);
    EXPECT_THROW(ar >> last, CArchiveException);
}

TEST_F(FileTest, LoadingFlushLeavesTheFileAfterWhatWasRead) {
    std::string path = File("pos.bin");
    testkit::WriteFileBytes(path, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
    CFile f(path.c_str(), CFile::modeRead);
    {
        CArchive ar(&f, CArchive::load);
        int v = 0;
        ar >> v;
        EXPECT_EQ(v, 1);
        ar.Flush();
    }
    EXPECT_EQ(f.GetPosition(), 4u);
}

}  // namespace
