// The forward-only XML writer of the dataset's XML rowset export, and the
// stream writer that encodes its text onto a stream.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/storage/CLRClasses.h"
#include "platform/Exception.h"

class TStream;

MT_DECLARE_EXCEPTION(XmlException, Exception);

// Encodes text with an Encoding (no byte-order mark) and writes it to a
// stream. The stream is borrowed, or owned when handed over as unique_ptr.
// One thread at a time; stream errors pass to the caller.
class StreamWriter {
public:
    StreamWriter(TStream* stream, Encoding* encoding);
    StreamWriter(std::unique_ptr<TStream> stream, Encoding* encoding);
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void Write(std::u16string_view text);
    // UTF-8 text.
    void Write(std::string_view text);
    TStream* Stream() const { return FStream; }
    Encoding* GetEncoding() const { return FEncoding; }

private:
    TStream* FStream;
    std::unique_ptr<TStream> FOwnedStream; // set when FReleaseStream
    Encoding* FEncoding;
};

enum TXmlFormatting { fmtNone = 0, fmtIndented = 1 };
enum TXmlWriteState { wsAttribute = 0, wsClosed = 1, wsContent = 2, wsElement = 3, wsStart = 4 };

// Writes elements, attributes and end tags. A start tag stays open until
// content, a child or an end tag follows, and attributes go into the open
// start tag. Every end tag passes the text written so far to the stream
// writer (borrowed). Names and values are UTF-8 text. Raises XmlException
// for an attribute outside a start tag and an end tag with none open.
class XmlTextWriter {
public:
    explicit XmlTextWriter(StreamWriter* writer);
    ~XmlTextWriter();
    XmlTextWriter(const XmlTextWriter&) = delete;
    XmlTextWriter& operator=(const XmlTextWriter&) = delete;

    // ---- settings, before the first element
    void SetFormatting(TXmlFormatting value) { FFormatting = value; }
    void SetIndentation(int value) { FIndentation = value; }
    void SetIndentChar(char16_t value) { FIndentChar = value; }
    void SetQuoteChar(char16_t value) { FQuoteChar = value; }
    TXmlFormatting Formatting() const { return FFormatting; }
    int Indentation() const { return FIndentation; }
    char16_t IndentChar() const { return FIndentChar; }
    char16_t QuoteChar() const { return FQuoteChar; }
    TXmlWriteState WriteState() const { return FWriteState; }

    void WriteStartElement(std::string_view name);
    void WriteAttributeString(std::string_view name, std::string_view value);
    // " />" for an open start tag with attributes, else a full end tag.
    void WriteEndElement();
    void WriteFullEndElement();
    // Passes the remaining text on.
    void Close();

    // "&", "'", the double quotation mark, "<" and ">" as character
    // references ("&#x26;", "&#x27;", "&#x22;", "&#x3c;", "&#x3e;").
    static std::string XMLEncode(std::string_view text);

private:
    std::u16string IndentStr() const;
    void InternalCloseStartTag();
    void InternalWriteEndElement();
    void FlushData();

    WideStringBuilder FText{8192};
    TXmlFormatting FFormatting = fmtNone;
    int FIndentation = 2;
    char16_t FIndentChar = u' ';
    char16_t FQuoteChar = u'"';
    TXmlWriteState FWriteState = wsStart;
    int FDepth = 0;
    std::vector<int> FPosStack;
    std::vector<std::u16string> FTagStack;
    StreamWriter* FWriter;
};
