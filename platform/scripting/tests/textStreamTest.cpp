// Text streams on temporary files.
#include <gtest/gtest.h>

#include "tempFolder.h"
#include "textStream.h"

namespace {

TEST(TextStream, WritingEmptiesAppendingExtendsAndLinesEndInCrLf) {
    TempFolder folder;
    const std::string path = folder.file("log.txt");
    ComPtr<ITextStream> stream;
    ASSERT_EQ(openTextFile(path, ForWriting, true, stream), S_OK);
    ASSERT_EQ(stream->WriteLine("first"), S_OK);
    ASSERT_EQ(stream->Write("no end"), S_OK);
    ASSERT_EQ(stream->Close(), S_OK);
    EXPECT_EQ(stream->Write("x"), E_HANDLE);
    EXPECT_EQ(readWholeFile(path), "first\r\nno end");
    ASSERT_EQ(openTextFile(path, ForAppending, false, stream), S_OK);
    ASSERT_EQ(stream->WriteLine(""), S_OK);
    stream.reset(); // closes
    EXPECT_EQ(readWholeFile(path), "first\r\nno end\r\n");
    ASSERT_EQ(openTextFile(path, ForWriting, false, stream), S_OK);
    stream.reset();
    EXPECT_EQ(readWholeFile(path), "");
}

TEST(TextStream, ReadingGivesLinesAndRefusesWrites) {
    TempFolder folder;
    const std::string path = folder.file("in.txt");
    writeWholeFile(path, "one\r\ntwo\nthree");
    ComPtr<ITextStream> stream;
    ASSERT_EQ(openTextFile(path, ForReading, false, stream), S_OK);
    Bstr line;
    VARIANT_BOOL atEnd = VARIANT_TRUE;
    ASSERT_EQ(stream->ReadLine(&line), S_OK);
    EXPECT_EQ(line.str(), "one");
    ASSERT_EQ(stream->ReadLine(&line), S_OK);
    EXPECT_EQ(line.str(), "two");
    ASSERT_EQ(stream->get_AtEndOfStream(&atEnd), S_OK);
    EXPECT_EQ(atEnd, VARIANT_FALSE);
    ASSERT_EQ(stream->ReadAll(&line), S_OK);
    EXPECT_EQ(line.str(), "three");
    ASSERT_EQ(stream->get_AtEndOfStream(&atEnd), S_OK);
    EXPECT_EQ(atEnd, VARIANT_TRUE);
    EXPECT_EQ(stream->WriteLine("x"), kTextStreamBadFileMode);
}

TEST(TextStream, MissingFilesAreCreatedOnlyWhenAsked) {
    TempFolder folder;
    ComPtr<ITextStream> stream;
    EXPECT_EQ(openTextFile(folder.file("none.txt"), ForAppending, false, stream),
              makeHresult(0x80070002));
    EXPECT_FALSE(stream);
    ASSERT_EQ(openTextFile(folder.file("new.txt"), ForReading, true, stream), S_OK);
    EXPECT_EQ(readWholeFile(folder.file("new.txt")), "");
    EXPECT_EQ(openTextFile(folder.file("none.txt"), static_cast<IOMode>(3), true, stream),
              E_INVALIDARG);
    EXPECT_TRUE(FAILED(openTextFile(folder.file("no/such/folder.txt"), ForWriting, true, stream)));
}

} // namespace
