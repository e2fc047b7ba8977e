// Memory, string and file streams: positions, bounds and error texts.
#include "framework/Streams.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <fstream>

TEST(MemoryStream, ReadWriteSeekAndBounds) {
    TMemoryStream s;
    s.WriteString("hello");
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);
    // Counted back from the end: 5 - 2 = 3, so two bytes remain to be read.
    EXPECT_EQ(s.Seek(-2, soFromEnd), 3);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 2); // only what is left
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_EQ(s.Read(buf, 1), 0); // at the end
    // Read reports a short count, while ReadBuffer raises unless it gets all the bytes asked for.
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);

    // Past the end: reading gives nothing, writing fills the gap with zeros.
    s.SetPosition(7);
    EXPECT_EQ(s.Read(buf, 1), 0);
    s.WriteString("!");
    EXPECT_EQ(s.Size(), 8);
    // The length is given explicitly because a string built from a bare pointer would stop at the
    // first zero byte, after "hello".
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 8), std::string("hello\0\0!", 8));

    // A negative position neither reads nor writes.
    s.SetPosition(-1);
    EXPECT_EQ(s.Read(buf, 1), 0);
    EXPECT_EQ(s.Write("x", 1), 0);
    try {
        s.WriteBuffer("x", 1);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }

    s.SetSize(2);
    EXPECT_EQ(s.Size(), 2);
    // Clear also moves the position back to 0.
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ReadBufferReportsShortRead) {
    TStringStream s("abc");
    char buf[4];
    try {
        s.ReadBuffer(buf, 4);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
}

TEST(Stream, CopyFromWithZeroCopiesTheWholeSource) {
    TStringStream src("0123456789");
    src.SetPosition(7);
    TMemoryStream dst;
    // A count of 0 rewinds the source first, so all 10 bytes are copied although it stood at 7.
    EXPECT_EQ(dst.CopyFrom(src, 0), 10);
    EXPECT_EQ(std::string(static_cast<const char*>(dst.Memory()), 10), "0123456789");

    src.SetPosition(2);
    TStringStream part;
    // A positive count starts at the source's current position, here 2, and does not rewind.
    EXPECT_EQ(part.CopyFrom(src, 3), 3);
    EXPECT_EQ(part.DataString(), "234");
    src.SetPosition(8);
    // Only two bytes are left after position 8, and a partial copy counts as an error.
    EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
}

TEST(FileStream, CreateWriteReopenAndRead) {
    testsupport::TempDir dir;
    const std::string name = dir.File("data.bin");
    {
        // The inner block closes the file before it is opened again, which matters because this
        // stream asks for exclusive access.
        TFileStream f(name, fmCreate | fmShareExclusive);
        f.WriteString("abcdef");
        EXPECT_EQ(f.Size(), 6);
        // Cuts off "ef", so the next stream finds its end at 4 and appends there.
        f.SetSize(4);
    }
    {
        TFileStream f(name, fmOpenReadWrite);
        EXPECT_EQ(f.Seek(0, soFromEnd), 4);
        f.WriteString("XY");
    }
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())), "abcdXY");
    TFileStream r(name, fmOpenRead);
    char buf[10];
    // A buffer larger than the file is no error for Read; the result is the 6 bytes present.
    EXPECT_EQ(r.Read(buf, 10), 6);
    EXPECT_THROW(r.WriteBuffer("z", 1), EWriteError);
}

TEST(FileStream, OpenAndCreateErrorsNameTheFileAndTheReason) {
    testsupport::TempDir dir;
    const std::string missing = dir.File("missing.txt");
    try {
        TFileStream f(missing, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // Creating a file does not create missing parent folders, so the reason given is the same as
    // for a missing file.
    const std::string bad = dir.File("no/such/dir/x.txt");
    try {
        TFileStream f(bad, fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + bad + "\". No such file or directory");
        EXPECT_STREQ(e.ClassName(), "EFCreateError");
    }
    // On POSIX systems a folder can be opened for reading at the system level, so the stream has
    // to refuse it on its own.
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError); // a folder is not a file
}
